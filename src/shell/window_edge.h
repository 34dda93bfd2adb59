#pragma once

// The Windows window: Microsoft Edge in app mode showing the page from the
// loopback shell. Edge is found by absolute path (the machine-wide App Paths
// entry, then its standard folders under Program Files), runs with a private
// profile under LOCALAPPDATA\Zuv, and the program lives as long as the page:
// it ends a few seconds after the page's event stream has gone.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/context.h"
#include "shell/shell_calls.h"

namespace zuv::shell {

// The places Edge may be, in the order they are tried: the App Paths value
// (its quotes removed), then msedge.exe under each Program Files folder.
// Only absolute paths count.
[[nodiscard]] std::vector<std::filesystem::path> edge_candidates(
    const std::optional<std::string>& app_paths_value,
    const std::vector<std::filesystem::path>& program_files);

// Edge's arguments: the page as an app window of the configured size, with
// its own profile folder.
[[nodiscard]] std::vector<std::string> edge_arguments(const AppContext& context,
                                                      const std::string& page_url,
                                                      const std::filesystem::path& profile);

// Opens the window and answers once the page has gone (Windows only). A second
// start while one runs asks the running one to show its page again and ends.
[[nodiscard]] Status run_edge_window(const AppContext& context, const ShellServices& services);

}  // namespace zuv::shell
