#pragma once

// The application in the foreground, as this system names it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace zuv::platform
