#pragma once

// The command bodies of system inspection: the scan, the benchmarks, the
// startup programs, the live metrics and the four ZuvGuard commands.

#include "command/command.h"

namespace zuv::inspect {

// Task commands: their blocking work goes to the runtime's blocking pool.
[[nodiscard]] dispatch::Answer scan_system(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer run_benchmarks(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer run_benchmarks_partial(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer list_startup_items(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer set_startup_item_enabled(const dispatch::Args& args);

// Window commands.
[[nodiscard]] dispatch::Answer get_live_metrics(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer zuvguard_start_moderate(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer zuvguard_stop_moderate(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer zuvguard_apply_moderate(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer zuvguard_foreground_context(const dispatch::Args& args);

}  // namespace zuv::inspect
