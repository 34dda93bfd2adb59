#pragma once

// The commands of the application itself: the session history, the report
// export and the community consent. Each loads what it needs and keeps
// nothing between calls.

#include <cstddef>

#include "command/command.h"

namespace zuv::app {

// The stored sessions, newest first.
[[nodiscard]] dispatch::Answer get_sessions(const dispatch::Args& args);
// Appends `session`, keeping the newest kSessionLimit; null or the save's text.
[[nodiscard]] dispatch::Answer save_session(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer clear_sessions(const dispatch::Args& args);
// Writes `content` to the bare file name `filename` in the profile folder and
// answers the file's full path.
[[nodiscard]] dispatch::Answer export_report(const dispatch::Args& args);
// true, false, or null while the user has not decided.
[[nodiscard]] dispatch::Answer get_corvel_opt_in(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer set_corvel_opt_in(const dispatch::Args& args);

inline constexpr std::size_t kSessionLimit = 20;

}  // namespace zuv::app
