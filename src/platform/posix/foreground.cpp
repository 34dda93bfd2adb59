#include "platform/foreground.h"

#include <unistd.h>

#include "platform/environment.h"
#include "text/text.h"

namespace zuv::platform {
namespace {

// Standard output of a successful xprop run; nothing when it cannot start or
// exits with another code than 0. Started as an ordinary program (no hidden
// window).
std::optional<std::string> run_xprop(const ToolRunner& run, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = "xprop";
  spec.args = std::move(args);
  spec.out = Stdio::kPipe;
  spec.err = Stdio::kPipe;
  spec.hidden_window = false;
  auto output = run(spec, kForegroundQueryLimit);
  if (!output || output->exit_code != 0) return std::nullopt;
  return text::decode_utf8_lossy(output->out);
}

}  // namespace

std::optional<std::string> foreground_app_name(const ToolRunner& run) {
  const auto root = run_xprop(run, {"-root", "_NET_ACTIVE_WINDOW"});
  if (!root) return std::nullopt;
  const auto id = active_window_id(*root);
  if (!id) return std::nullopt;
  const auto window = run_xprop(run, {"-id", *id, "WM_CLASS"});
  if (!window) return std::nullopt;
  return window_class_name(*window);
}

std::optional<bool> group_has_window(const ToolRunner& run, std::int64_t group) {
  // In a Wayland session the browser may draw its window without X, where
  // the X window manager's list does not show it.
  if (get_env("WAYLAND_DISPLAY")) return std::nullopt;
  const auto root = run_xprop(run, {"-root", "_NET_CLIENT_LIST"});
  if (!root) return std::nullopt;
  const auto ids = client_window_ids(*root);
  if (!ids) return std::nullopt;
  for (const std::string& id : *ids) {
    const auto answer = run_xprop(run, {"-id", id, "_NET_WM_PID"});
    const auto pid = answer ? window_process_id(*answer) : std::nullopt;
    if (pid && *pid > 0 && ::getpgid(static_cast<pid_t>(*pid)) == static_cast<pid_t>(group)) {
      return true;
    }
  }
  return false;
}

}  // namespace zuv::platform
