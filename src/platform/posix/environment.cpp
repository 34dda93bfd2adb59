#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/environment.h"

namespace zuv::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto xdg = get_env("XDG_DATA_HOME")) return std::filesystem::path(*xdg);
  if (auto home = get_env("HOME")) return std::filesystem::path(*home) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto value = get_env("LOCALAPPDATA")) return std::filesystem::path(*value);
  return std::nullopt;
}

std::optional<std::filesystem::path> user_profile_dir() {
  if (auto home = get_env("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto tmp = get_env("TMPDIR")) return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> current_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(text);
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace zuv::platform
