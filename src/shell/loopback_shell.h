#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/bridge/loopback_server.h"

namespace zuv::shell {

// The bridge's HTTP handler: the body must be a JSON object (else 400); the
// call goes to the dispatcher on one thread in arrival order; the answer is
// {"ok":true,"value":<value>} or {"ok":false,"error":"<text>"}.
[[nodiscard]] InvokeHandler make_bridge_handler();

// The content-security policy of every page response.
[[nodiscard]] std::string shell_page_policy();

// GET of a page path: the file with its type and the policy, or 404 with no
// body; "/" is the start page.
[[nodiscard]] HttpReply page_reply(std::string_view path);

// The event streams of the loopback shell (`GET /events`).
class EventHub;
[[nodiscard]] EventHub& loopback_events();

// The loopback server of the page and its bridge on 127.0.0.1:port (0: any
// free port), with a new token; the calls go to loopback_services().
struct LoopbackStart {
  std::unique_ptr<LoopbackServer> server;
  std::string token;
  // http://127.0.0.1:PORT/#token=TOKEN
  [[nodiscard]] std::string page_url() const;
};
[[nodiscard]] Result<LoopbackStart> start_loopback_server(std::uint16_t port);

// Sends one updater event to every open event stream.
void emit_to_event_streams(std::uint64_t channel, const std::string& message);

// `zuv --serve`: binds 127.0.0.1:port, prints
// "zuv serving http://127.0.0.1:PORT/#token=TOKEN" and serves until killed.
// Answers the process's exit status when it cannot start.
int run_loopback_shell(std::uint16_t port, const std::vector<std::string>& program_args);

// The shell's own operations in the loopback shell.
struct ShellServices;
[[nodiscard]] ShellServices& loopback_services();

// The desktop window of this build, or the window in the browser at
// `browser`; answers the exit status.
int run_desktop_shell(const std::vector<std::string>& program_args,
                      const std::optional<std::filesystem::path>& browser);

}  // namespace zuv::shell
