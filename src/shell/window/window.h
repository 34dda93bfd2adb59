#pragma once

// The program's one window, whatever shows it: the WebKitGTK window, the
// browser over its DevTools pipe, or the loopback shell, whose page any
// browser opens. Start-up makes the one this start asks for and hands it to
// run_application; everything a backend keeps is its own object's. A window
// that has opened lives until the process ends: its own threads, the
// one-window claim's and the runtime's workers may reach it to the last, and
// run_application ends the process without destroying it.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "dispatch/dispatcher.h"
#include "shell/bridge/shell_calls.h"
#include "shell/context.h"

namespace zuv::shell {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  // Opens the page and answers once it is up, or why it cannot be. The
  // page's calls go to `services`; both outlive the window's use of them.
  [[nodiscard]] virtual Status open(const AppContext& context, const ShellServices& services) = 0;

  // Runs on the calling thread until the window has closed. Answers the
  // failure of a window that went other than by being closed (its browser
  // crashed or was ended).
  [[nodiscard]] virtual Status run_until_closed() = 0;

  // Sends one event message to the page's channel, from any thread; dropped
  // while no page is open.
  virtual void emit(std::uint64_t channel, const std::string& message) = 0;

  // Brings the window up (restored when minimised) and to the front, from
  // any thread; answers whether it is.
  virtual bool raise() = 0;

  // Maximises the window, or restores a maximised one; `respond` hears null.
  virtual void toggle_maximize(dispatch::Responder respond) = 0;

  // Lets go of what the next copy of the program needs (the browser and its
  // profile, the one-window claim) before this one ends from within: a
  // restart, or an installer taking over. A window that goes with its
  // process has nothing to do.
  virtual void close() {}
};

}  // namespace zuv::shell
