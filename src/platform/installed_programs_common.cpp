#include <system_error>

#include "platform/installed_programs.h"

namespace zuv::platform {

bool is_program_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace zuv::platform
