#include "platform/foreground.h"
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

}  // namespace zuv::platform
