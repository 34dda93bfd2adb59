#pragma once

// The application in the foreground, as this system names it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace zuv::platform {

// How long each xprop query may take.
inline constexpr std::chrono::milliseconds kForegroundQueryLimit{3000};

// The name of the foreground window's application; nothing when there is no
// such window or the system cannot say. Linux asks the X11 tool xprop twice
// through `run`, each run within kForegroundQueryLimit (the active window,
// then its class); Windows has no such tool and answers nothing without
// starting anything.
[[nodiscard]] std::optional<std::string> foreground_app_name(const ToolRunner& run);

// The active window's id in `xprop -root _NET_ACTIVE_WINDOW` output: the text
// after the first "# " up to the next one, trimmed (possibly empty); nothing
// without a "# ".
[[nodiscard]] std::optional<std::string> active_window_id(std::string_view root_output);

// The class name in `xprop -id ID WM_CLASS` output: the second quoted string,
// or nothing when it is missing or empty.
[[nodiscard]] std::optional<std::string> window_class_name(std::string_view class_output);

// Whether a top-level window of a process in the process group `group` is
// on the screen, as the window manager lists its clients. Linux asks xprop
// for the manager's client list and then each client's process id, each run
// within kForegroundQueryLimit; nothing when that cannot be told (no manager
// that keeps the list, no xprop, a Wayland session). Windows answers nothing without starting
// anything: a window there is not taken from its process behind its back.
[[nodiscard]] std::optional<bool> group_has_window(const ToolRunner& run, std::int64_t group);

// The window ids in `xprop -root _NET_CLIENT_LIST` output (possibly none);
// nothing when the output holds no such list.
[[nodiscard]] std::optional<std::vector<std::string>> client_window_ids(
    std::string_view root_output);

// The process id in `xprop -id ID _NET_WM_PID` output; nothing when missing.
[[nodiscard]] std::optional<std::int64_t> window_process_id(std::string_view pid_output);

}  // namespace zuv::platform
