/*
 * Finds the Microsoft Edge program for the browser window. edge_candidates lists the App Paths
 * value first and then msedge.exe under each Program Files folder, keeping absolute paths only;
 * find_edge returns the first of them that platform::is_program_file accepts.
 */
#include "shell/window/find_edge.h"

#include "platform/environment.h"
#include "platform/installed_programs.h"

namespace zuv::shell {

std::vector<std::filesystem::path> edge_candidates(
    const std::optional<std::string>& app_paths_value,
    const std::vector<std::filesystem::path>& program_files) {
  std::vector<std::filesystem::path> out;
  if (app_paths_value) {
    std::string value = *app_paths_value;
    // A value written in quotes has them removed; a value of only two quotes becomes empty and is
    // skipped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::filesystem::path path = platform::path_from_utf8(value);
    // Relative values are dropped, so the result never depends on the current folder.
    if (!value.empty() && path.is_absolute()) out.push_back(path);
  }
  for (const auto& folder : program_files) {
    if (folder.is_absolute())
      out.push_back(folder / "Microsoft" / "Edge" / "Application" / "msedge.exe");
  }
  return out;
}

std::optional<std::filesystem::path> find_edge() {
  for (const auto& candidate : edge_candidates(platform::machine_app_path("msedge.exe"),
                                               platform::program_files_folders())) {
    if (platform::is_program_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zuv::shell
