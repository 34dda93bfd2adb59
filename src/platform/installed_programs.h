#pragma once

// Where Windows says its programs are. Both answer nothing on other systems.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::platform {

// The default value of the machine-wide App Paths entry of `exe_name`
// (either registry view), as it stands. The per-user entry is not read: the
// program runs with administrator rights, and any program of the user can
// change that one without them.
[[nodiscard]] std::optional<std::string> machine_app_path(std::string_view exe_name);

// The Program Files folders, the (x86) one first.
[[nodiscard]] std::vector<std::filesystem::path> program_files_folders();

}  // namespace zuv::platform

namespace zuv::platform {

// Whether `path` names a regular file (after links).
[[nodiscard]] bool is_program_file(const std::filesystem::path& path);

}  // namespace zuv::platform
