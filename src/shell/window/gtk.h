#pragma once

// The Linux desktop window: GTK 3 with a WebKitGTK web view showing the page
// from the zuv:// scheme, the bridge through the script message handler `zuv`.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "shell/bridge/shell_calls.h"
#include "shell/context.h"

namespace zuv::shell {

// What a test harness adds to the window; the program adds nothing.
struct WindowProbe {
  std::string script;         // injected into the page at document start
  std::string result_path;    // where the probe's message and the window's state go
  std::string snapshot_path;  // PNG of the page when the probe reports
};

// Sends an event message to the page's channel (window.__zuvEvent), from any
// thread; dropped when no window is open.
void emit_to_page(std::uint64_t channel, const std::string& message);

// Runs the window's event loop on this (the main) thread until the window
// closes. Fails when the display or the web view cannot be opened.
[[nodiscard]] Status run_gtk_window(const AppContext& context, const ShellServices& services,
                                    const WindowProbe* probe = nullptr);

}  // namespace zuv::shell
