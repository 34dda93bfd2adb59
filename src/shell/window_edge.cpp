#include "shell/window_edge.h"

#include <cmath>

#include "platform/environment.h"

namespace zuv::shell {
namespace {

std::string pixels(double logical) { return std::to_string(std::lround(logical)); }

}  // namespace

std::vector<std::filesystem::path> edge_candidates(
    const std::optional<std::string>& app_paths_value,
    const std::vector<std::filesystem::path>& program_files) {
  std::vector<std::filesystem::path> out;
  if (app_paths_value) {
    std::string value = *app_paths_value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::filesystem::path path = platform::path_from_utf8(value);
    if (!value.empty() && path.is_absolute()) out.push_back(path);
  }
  for (const auto& folder : program_files) {
    if (folder.is_absolute())
      out.push_back(folder / "Microsoft" / "Edge" / "Application" / "msedge.exe");
  }
  return out;
}

std::vector<std::string> edge_arguments(const AppContext& context, const std::string& page_url,
                                        const std::filesystem::path& profile) {
  return {"--app=" + page_url,
          "--window-size=" + pixels(context.window.width) + "," + pixels(context.window.height),
          "--user-data-dir=" + platform::path_to_utf8(profile)};
}

}  // namespace zuv::shell
