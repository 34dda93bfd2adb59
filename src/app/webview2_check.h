#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zuv::app {

// Makes sure the WebView2 runtime is installed before any window exists:
// when neither of its install folders is there, runs the first runtime
// installer found beside the executable ("WebView2_Standalone.exe", else
// "MicrosoftEdgeWebview2Setup.exe") with "/silent" "/install" and waits for
// it. Every failure is ignored. Called by the Windows start-up only.
void ensure_webview2_runtime();

// The same check over the given folders and executable path.
void ensure_webview2_runtime(const std::vector<std::filesystem::path>& runtime_folders,
                             const std::optional<std::filesystem::path>& exe_path);

}  // namespace zuv::app
