#include "dispatch/dispatcher.h"

#include "app/commands/small_commands.h"
#include "inspect/commands.h"

namespace zuv::dispatch {

// One row per command: its exact name, where it runs, and its body.
std::span<const Command> command_table() {
  static const Command kCommands[] = {
      {"run_doctor", Route::kWindow, app::run_doctor},
      {"get_sessions", Route::kWindow, app::get_sessions},
      {"save_session", Route::kWindow, app::save_session},
      {"clear_sessions", Route::kWindow, app::clear_sessions},
      {"reboot_system", Route::kWindow, app::reboot_system},
      {"cancel_reboot", Route::kWindow, app::cancel_reboot},
      {"export_report", Route::kWindow, app::export_report},
      {"get_cache_stats", Route::kWindow, app::get_cache_stats},
      {"save_applied_state", Route::kWindow, app::save_applied_state},
      {"list_rollbacks", Route::kWindow, app::list_rollbacks},
      {"get_corvel_opt_in", Route::kWindow, app::get_corvel_opt_in},
      {"set_corvel_opt_in", Route::kWindow, app::set_corvel_opt_in},
      {"get_live_metrics", Route::kWindow, inspect::get_live_metrics},
      {"zuvguard_start_moderate", Route::kWindow, inspect::zuvguard_start_moderate},
      {"zuvguard_stop_moderate", Route::kWindow, inspect::zuvguard_stop_moderate},
      {"zuvguard_apply_moderate", Route::kWindow, inspect::zuvguard_apply_moderate},
      {"zuvguard_foreground_context", Route::kWindow, inspect::zuvguard_foreground_context},
      {"scan_system", Route::kTask, inspect::scan_system},
      {"run_benchmarks", Route::kTask, inspect::run_benchmarks},
      {"run_benchmarks_partial", Route::kTask, inspect::run_benchmarks_partial},
      {"list_startup_items", Route::kTask, inspect::list_startup_items},
      {"set_startup_item_enabled", Route::kTask, inspect::set_startup_item_enabled},
  };
  return kCommands;
}

}  // namespace zuv::dispatch
