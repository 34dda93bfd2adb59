#include "platform/foreground.h"

namespace zuv::platform {

// Windows has no X11 tool to ask, so the query reports itself unsupported, as
// the page expects there. Nothing is started: a bare "xprop" would be looked
// up in the program's and the current folder first.
std::optional<std::string> foreground_app_name(const ToolRunner& /*run*/) { return std::nullopt; }

std::optional<bool> group_has_window(const ToolRunner& /*run*/, std::int64_t /*group*/) {
  return std::nullopt;
}

}  // namespace zuv::platform
