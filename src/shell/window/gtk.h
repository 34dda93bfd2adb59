#pragma once

// The Linux desktop window: GTK 3 with a WebKitGTK web view showing the page
// from the zuv:// scheme, the bridge through the script message handler `zuv`.

#include <memory>
#include <string>

#include "shell/window/window.h"

namespace zuv::shell {

// What a test harness adds to the window; the program adds nothing.
struct WindowProbe {
  std::string script;         // injected into the page at document start
  std::string result_path;    // where the probe's message and the window's state go
  std::string snapshot_path;  // PNG of the page when the probe reports
};

// The window; its event loop is the calling (main) thread's, and it fails to
// open when the display or the web view cannot be. `probe`, when given,
// outlives the window.
[[nodiscard]] std::unique_ptr<Window> make_webkit_window(const WindowProbe* probe = nullptr);

}  // namespace zuv::shell
