#pragma once

// Where the Windows window's browser, Microsoft Edge, is found: by absolute
// path only, from the machine-wide App Paths entry, then its standard folders
// under Program Files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuv::shell {

// The places Edge may be, in the order they are tried: the App Paths value
// (its quotes removed), then msedge.exe under each Program Files folder.
// Only absolute paths count.
[[nodiscard]] std::vector<std::filesystem::path> edge_candidates(
    const std::optional<std::string>& app_paths_value,
    const std::vector<std::filesystem::path>& program_files);

// The first candidate that is a file; nothing when Edge is not installed.
[[nodiscard]] std::optional<std::filesystem::path> find_edge();

}  // namespace zuv::shell
