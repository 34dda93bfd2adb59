/*
 * The argument-free entry point passes the two fixed install folders and the running executable's
 * path to the overload, which does the checking.
 */
#include "app/webview2_check.h"

#include "core/process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuv::app {
namespace {

// Any entry kind counts, so even a plain file at a folder path ends the check.
bool metadata_readable(const std::filesystem::path& path) {
  return platform::target_type(path) != platform::EntryType::kMissing;
}

}  // namespace

void ensure_webview2_runtime() {
  ensure_webview2_runtime(
      {platform::path_from_utf8("C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application"),
       platform::path_from_utf8("C:\\Program Files\\Microsoft\\EdgeWebView\\Application")},
      platform::current_exe_path());
}

void ensure_webview2_runtime(const std::vector<std::filesystem::path>& runtime_folders,
                             const std::optional<std::filesystem::path>& exe_path) {
  for (const auto& folder : runtime_folders) {
    if (metadata_readable(folder)) return;
  }
  // No executable path, or one without a folder part, leaves nowhere to look.
  if (!exe_path || !exe_path->has_parent_path()) return;
  const std::filesystem::path dir = exe_path->parent_path();
  for (const char* name : {"WebView2_Standalone.exe", "MicrosoftEdgeWebview2Setup.exe"}) {
    const std::filesystem::path installer = dir / name;
    if (!metadata_readable(installer)) continue;
    platform::ProcessSpec spec;
    spec.program = platform::path_to_utf8(installer);
    spec.args = {"/silent", "/install"};
    spec.in = platform::Stdio::kInherit;
    spec.out = platform::Stdio::kInherit;
    spec.err = platform::Stdio::kInherit;
    // The installer's window stays visible and it shares this program's streams; it is awaited
    // with no time limit.
    spec.hidden_window = false;
    (void)core::run_tool(spec, core::kNoTimeLimit);
    // Only the first installer found is tried, whatever became of it.
    return;
  }
}

}  // namespace zuv::app
