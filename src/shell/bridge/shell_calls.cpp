#include "shell/bridge/shell_calls.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace zuv::shell {
namespace {

// The shell's operations that change a window or end the program.
constexpr std::array<std::string_view, 32> kRefused = {
    "plugin:process|exit",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|hide",
    "plugin:window|show",
    "plugin:window|minimize",
    "plugin:window|unminimize",
    "plugin:window|maximize",
    "plugin:window|unmaximize",
    "plugin:window|center",
    "plugin:window|set_title",
    "plugin:window|set_size",
    "plugin:window|set_min_size",
    "plugin:window|set_max_size",
    "plugin:window|set_position",
    "plugin:window|set_fullscreen",
    "plugin:window|set_focus",
    "plugin:window|set_icon",
    "plugin:window|set_resizable",
    "plugin:window|set_decorations",
    "plugin:window|set_always_on_top",
    "plugin:window|set_always_on_bottom",
    "plugin:window|set_skip_taskbar",
    "plugin:window|set_cursor_grab",
    "plugin:window|set_cursor_visible",
    "plugin:window|set_cursor_icon",
    "plugin:window|set_cursor_position",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|start_dragging",
    "plugin:window|request_user_attention",
    "plugin:window|set_enabled",
    "plugin:webview|create_webview_window",
};

// A granted operation this shell provides: answers false when it lacks the
// service, so the call goes on as any other name would.
using ShellCallBody = bool (*)(const ShellServices&, json::Value& args, dispatch::Responder&);

// A granted operation: its name, its body, and its arguments and answer as
// a command row declares them (for ui/src/commands.ts).
struct ShellCallRow {
  std::string_view name;
  ShellCallBody body;
  std::string_view arguments;
  std::string_view answer;
};

// An operation that takes no arguments and is answered by one service.
template <std::function<void(dispatch::Responder)> ShellServices::*Service>
bool plain_call(const ShellServices& services, json::Value& /*args*/,
                dispatch::Responder& respond) {
  const auto& service = services.*Service;
  if (!service) return false;
  service(std::move(respond));
  return true;
}

bool download_and_install_call(const ShellServices& services, json::Value& args,
                               dispatch::Responder& respond) {
  if (!services.updater_download_and_install) return false;
  const json::Value* channel = args.find("channel");
  const json::Number* n = channel == nullptr ? nullptr : channel->as_number();
  if (n == nullptr || n->kind() != json::Number::Kind::kUnsigned || n->unsigned_value() == 0) {
    respond(
        error("invalid args `channel` for command `download_and_install`: expected a "
              "positive integer"));
    return true;
  }
  services.updater_download_and_install(n->unsigned_value(), std::move(respond));
  return true;
}

// The shell's operations the page is granted, one row each.
constexpr std::array kShellCalls = {
    ShellCallRow{"plugin:updater|check", plain_call<&ShellServices::updater_check>, "",
                 "UpdateOffer | null"},
    ShellCallRow{"plugin:updater|download_and_install", download_and_install_call,
                 "channel: number", "null"},
    ShellCallRow{"plugin:process|restart", plain_call<&ShellServices::restart>, "", "null"},
    ShellCallRow{"plugin:window|toggle_maximize", plain_call<&ShellServices::toggle_maximize>, "",
                 "null"},
};

}  // namespace

std::string not_allowed_text(std::string_view name) { return std::string(name) + " not allowed"; }

std::string commands_typescript() {
  std::vector<dispatch::CallDeclaration> granted;
  for (const ShellCallRow& row : kShellCalls)
    granted.push_back({row.name, row.arguments, row.answer});
  return dispatch::commands_typescript(granted);
}

bool is_refused_shell_operation(std::string_view name) {
  return std::find(kRefused.begin(), kRefused.end(), name) != kRefused.end();
}

void route_call(const ShellServices& services, std::string command, json::Value args,
                dispatch::Responder respond) {
  for (const ShellCallRow& row : kShellCalls) {
    if (row.name == command && row.body(services, args, respond)) return;
  }
  if (is_refused_shell_operation(command)) {
    respond(error(not_allowed_text(command)));
    return;
  }
  dispatch::Responder keep = respond;
  if (!dispatch::invoke_handler(dispatch::Request{command, std::move(args), std::move(respond)})) {
    keep(error(dispatch::not_found_text(command)));
  }
}

}  // namespace zuv::shell
