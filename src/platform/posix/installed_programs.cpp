/*
 * Neither query has anything to find on POSIX, so each answers empty.
 */
#include "platform/installed_programs.h"

namespace zuv::platform {

std::optional<std::string> machine_app_path(std::string_view) { return std::nullopt; }

std::vector<std::filesystem::path> program_files_folders() { return {}; }

}  // namespace zuv::platform
