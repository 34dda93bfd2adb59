#include <system_error>

#include "platform/files.h"

namespace zuv::platform {

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return {};
}

Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view bytes) {
  if (auto written = write_whole_file(temporary, bytes); !written) return written;
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return error(ec.message());
  return {};
}

}  // namespace zuv::platform
