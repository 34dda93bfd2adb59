#pragma once

// Every call from the page goes through here, whatever the transport: the
// shell's own operations that the page is granted, then the program's
// commands (which need no grant).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace zuv::shell {

// What the shell's own operations do in this shell. A service left empty is
// one this shell does not offer. A new granted operation is a member here and
// one row of the table in shell_calls.cpp.
struct ShellServices {
  // The updater: answers null or the update on offer.
  std::function<void(dispatch::Responder)> updater_check;
  // Downloads, verifies and installs the update of the last check, sending
  // its events (a JSON message each) to the channel.
  std::function<void(std::uint64_t channel, dispatch::Responder)> updater_download_and_install;
  // The process service.
  std::function<void(dispatch::Responder)> restart;
  // The one window operation granted that changes the window.
  std::function<void(dispatch::Responder)> toggle_maximize;
};

// "<name> not allowed": the shell's refusal of an operation the page is not
// granted.
[[nodiscard]] std::string not_allowed_text(std::string_view name);

// Whether `name` is one of the shell's operations that the page is not
// granted: ending the process, and every window operation that changes a
// window except the maximize toggle.
[[nodiscard]] bool is_refused_shell_operation(std::string_view name);

// ui/src/commands.ts: the command table and the granted operations as the
// page's typed calls.
[[nodiscard]] std::string commands_typescript();

// Routes one call; `respond` is called exactly once, from any thread.
void route_call(const ShellServices& services, std::string command, json::Value args,
                dispatch::Responder respond);

}  // namespace zuv::shell
