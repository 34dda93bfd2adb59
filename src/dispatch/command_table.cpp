#include "ai/commands.h"
#include "app/commands.h"
#include "dispatch/dispatcher.h"
#include "inspect/commands.h"
#include "safety/commands.h"

namespace zuv::dispatch {

// One row per command: its exact name, where it runs, its body, the folder
// that holds the body, its argument keys and a one-line summary. docs/commands.md
// is this table (a test keeps the two equal).
std::span<const Command> command_table() {
  static const Command kCommands[] = {
      {"run_doctor", Route::kWindow, safety::run_doctor, "safety", "",
       "Reports the state of the last journalled transaction."},
      {"get_sessions", Route::kWindow, app::get_sessions, "app", "",
       "The stored optimisation sessions, newest first."},
      {"save_session", Route::kWindow, app::save_session, "app", "session",
       "Appends a session, keeping the newest 20."},
      {"clear_sessions", Route::kWindow, app::clear_sessions, "app", "",
       "Forgets every stored session."},
      {"reboot_system", Route::kWindow, safety::reboot_system, "safety", "",
       "Sets the post-reboot start entry and schedules a restart in 60 seconds."},
      {"cancel_reboot", Route::kWindow, safety::cancel_reboot, "safety", "",
       "Removes the post-reboot start entry and aborts a scheduled restart."},
      {"export_report", Route::kWindow, app::export_report, "app", "content, filename",
       "Writes a report into the profile folder and answers its path."},
      {"get_cache_stats", Route::kWindow, ai::get_cache_stats, "ai", "",
       "The analysis cache's counters and last analysis."},
      {"save_applied_state", Route::kWindow, safety::save_applied_state, "safety", "scanJson",
       "Records a scan's settings as the applied state."},
      {"list_rollbacks", Route::kWindow, safety::list_rollbacks, "safety", "",
       "The stored rollback scripts, newest first."},
      {"get_corvel_opt_in", Route::kWindow, app::get_corvel_opt_in, "app", "",
       "The community consent: true, false or null while undecided."},
      {"set_corvel_opt_in", Route::kWindow, app::set_corvel_opt_in, "app", "value",
       "Records the community consent."},
      {"get_live_metrics", Route::kWindow, inspect::get_live_metrics, "inspect", "",
       "A short-lived snapshot of the machine's live figures."},
      {"zuvguard_start_moderate", Route::kWindow, inspect::zuvguard_start_moderate, "inspect", "",
       "Starts the moderate ZuvGuard session (not available on Windows)."},
      {"zuvguard_stop_moderate", Route::kWindow, inspect::zuvguard_stop_moderate, "inspect", "",
       "Ends the moderate ZuvGuard session."},
      {"zuvguard_apply_moderate", Route::kWindow, inspect::zuvguard_apply_moderate, "inspect",
       "operacion", "Reads one ZuvGuard operation (not available on Windows)."},
      {"zuvguard_foreground_context", Route::kWindow, inspect::zuvguard_foreground_context,
       "inspect", "", "The application in the foreground."},
      {"check_post_reboot", Route::kWindow, safety::check_post_reboot, "safety", "scanJson",
       "The applied optimisations that a scan no longer shows."},
      {"reapply_lost_opts", Route::kWindow, safety::reapply_lost_opts, "safety", "lostJson",
       "Runs elevated the snippets that restore lost optimisations."},
      {"scan_system", Route::kTask, inspect::scan_system, "inspect", "",
       "Scans the machine into a SystemScan."},
      {"run_benchmarks", Route::kTask, inspect::run_benchmarks, "inspect", "scanJson",
       "Runs every benchmark."},
      {"run_benchmarks_partial", Route::kTask, inspect::run_benchmarks_partial, "inspect",
       "scanJson, categoriesJson", "Runs the chosen benchmark categories."},
      {"list_startup_items", Route::kTask, inspect::list_startup_items, "inspect", "",
       "The programs that start with Windows, with their trust class."},
      {"set_startup_item_enabled", Route::kTask, inspect::set_startup_item_enabled, "inspect",
       "id, enabled", "Switches one startup program on or off."},
      {"analyze_system", Route::kTask, ai::analyze_system, "ai", "scanJson, benchJson, profile",
       "Analyses a scan with the model, or answers the cached analysis of that configuration."},
      {"generate_script", Route::kTask, ai::generate_script, "ai",
       "optimizationsJson, scanJson, profile",
       "The script of the chosen optimisations, checked against the policy."},
      {"execute_script", Route::kTask, safety::execute_script, "safety", "scriptContent, scanJson",
       "Checks an optimisation script, stores its rollback and runs it elevated."},
      {"execute_rollback", Route::kTask, safety::execute_rollback, "safety", "filename",
       "Checks a stored rollback script and runs it elevated."},
      {"execute_maintenance_script", Route::kTask, safety::execute_maintenance_script, "safety",
       "scriptContent", "Checks a disk maintenance script and runs it elevated."},
  };
  return kCommands;
}

std::string commands_markdown() {
  std::string out =
      "# Commands\n\n"
      "Every command the page can call, in the order of the command table\n"
      "(`src/dispatch/command_table.cpp`), which this page is made from. `window`\n"
      "commands run one at a time on the window's thread; `task` commands run on the\n"
      "runtime's workers. Arguments are the keys of the call's arguments object.\n\n"
      "| command | route | arguments | subsystem | summary |\n"
      "|---|---|---|---|---|\n";
  for (const Command& command : command_table()) {
    out += "| `";
    out += command.name;
    out += "` | ";
    out += command.route == Route::kWindow ? "window" : "task";
    out += " | ";
    if (command.arguments.empty()) {
      out += "none";
    } else {
      // Each key in backticks.
      std::string_view rest = command.arguments;
      bool first = true;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        if (!first) out += ", ";
        out += "`";
        out += rest.substr(0, comma);
        out += "`";
        first = false;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
      }
    }
    out += " | `src/";
    out += command.subsystem;
    out += "/` | ";
    out += command.summary;
    out += " |\n";
  }
  return out;
}

}  // namespace zuv::dispatch
