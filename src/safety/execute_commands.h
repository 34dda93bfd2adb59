#pragma once

// The commands of script execution and recovery.

#include "dispatch/dispatcher.h"

namespace zuv::safety {

// Task commands: the elevated run goes to the blocking pool and is awaited.
[[nodiscard]] dispatch::Answer execute_script(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer execute_rollback(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer execute_maintenance_script(const dispatch::Args& args);

// Window-thread commands.
[[nodiscard]] dispatch::Answer check_post_reboot(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer reapply_lost_opts(const dispatch::Args& args);

}  // namespace zuv::safety
