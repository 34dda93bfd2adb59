/*
 * Holds the table of commands the page can call and renders it two ways: as a Markdown reference
 * and as a TypeScript declaration file. Both renderings walk command_table() in order.
 * declared_arguments splits each row's argument text into keys, optional marks and types. The
 * Markdown lists only the keys, while the TypeScript turns them into an object type through
 * args_type and property. commands_typescript also appends the shell's calls after the commands,
 * and gathers the capitalised type names from every argument and answer into one import line from
 * ./types.
 */
#include <set>
#include <string>
#include <vector>

#include "ai/commands.h"
#include "app/commands.h"
#include "dispatch/dispatcher.h"
#include "inspect/commands.h"
#include "safety/commands.h"

namespace zuv::dispatch {
namespace {

bool is_identifier(std::string_view name) {
  // Empty names and names starting with a digit are not identifiers. Past that, only ASCII
  // letters, digits and underscores pass, so "run_doctor" stays bare while a name with a dot or
  // dash is quoted.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

// A property name as TypeScript takes it: bare, or in double quotes (the
// names hold no quote or backslash).
std::string property(std::string_view name) {
  if (is_identifier(name)) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

// The capitalised names a type text uses, which the page's ./types declares.
void collect_type_names(std::string_view type, std::set<std::string>& names) {
  std::size_t i = 0;
  while (i < type.size()) {
    // A name starts at a capital letter not preceded by a letter or underscore, so the capital
    // inside "getValue" is not taken. "Session[]" yields Session, and "boolean | null" yields
    // nothing.
    const bool starts =
        type[i] >= 'A' && type[i] <= 'Z' && (i == 0 || !is_identifier(type.substr(i - 1, 1)));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < type.size() && is_identifier(type.substr(end, 1))) ++end;
    const std::string_view name = type.substr(i, end - i);
    // Record is TypeScript's built-in type and args_type writes it itself, so it is not imported
    // from ./types.
    if (name != "Record") names.emplace(name);
    i = end;
  }
}

std::string args_type(std::string_view arguments) {
  const std::vector<DeclaredArgument> declared = declared_arguments(arguments);
  // An empty argument text gives Record<string, never>, the type the CommandArgsParameter test
  // matches to let the page leave the arguments out.
  if (declared.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (i > 0) out += "; ";
    out += property(declared[i].key);
    out += declared[i].optional ? "?: " : ": ";
    // For "scanJson: string, benchJson?: string" this builds "{ scanJson: string; benchJson?:
    // string }".
    out += declared[i].type;
  }
  return out + " }";
}

}  // namespace

// One row per command: its exact name, where it runs, its body, the folder
// that holds the body, its arguments and its answer as the page's TypeScript
// types, and a one-line summary. docs/commands.md and the page's
// ui/src/commands.ts are made from this table (tests keep them equal).
std::span<const Command> command_table() {
  // A function-local static, so the span returned stays valid for the rest of the program.
  static const Command kCommands[] = {
      {"run_doctor", Route::kWindow, safety::run_doctor, "safety", "", "DoctorReport",
       "Reports the state of the last journalled transaction."},
      {"get_sessions", Route::kWindow, app::get_sessions, "app", "", "Session[]",
       "The stored optimisation sessions, newest first."},
      {"save_session", Route::kWindow, app::save_session, "app", "session: Session", "null",
       "Appends a session, keeping the newest 20."},
      {"clear_sessions", Route::kWindow, app::clear_sessions, "app", "", "null",
       "Forgets every stored session."},
      {"reboot_system", Route::kWindow, safety::reboot_system, "safety", "", "null",
       "Sets the post-reboot start entry and schedules a restart in 60 seconds."},
      {"cancel_reboot", Route::kWindow, safety::cancel_reboot, "safety", "", "null",
       "Removes the post-reboot start entry and aborts a scheduled restart."},
      {"export_report", Route::kWindow, app::export_report, "app",
       "content: string, filename: string", "string",
       "Writes a report into the profile folder and answers its path."},
      {"get_cache_stats", Route::kWindow, ai::get_cache_stats, "ai", "", "CacheStats",
       "The analysis cache's counters and last analysis."},
      {"save_applied_state", Route::kWindow, safety::save_applied_state, "safety",
       "scanJson: string", "null", "Records a scan's settings as the applied state."},
      {"list_rollbacks", Route::kWindow, safety::list_rollbacks, "safety", "", "RollbackInfo[]",
       "The stored rollback scripts, newest first."},
      {"get_corvel_opt_in", Route::kWindow, app::get_corvel_opt_in, "app", "", "boolean | null",
       "The community consent: true, false or null while undecided."},
      {"set_corvel_opt_in", Route::kWindow, app::set_corvel_opt_in, "app", "value: boolean",
       "string", "Records the community consent."},
      {"get_live_metrics", Route::kWindow, inspect::get_live_metrics, "inspect", "", "LiveMetrics",
       "A short-lived snapshot of the machine's live figures."},
      {"zuvguard_start_moderate", Route::kWindow, inspect::zuvguard_start_moderate, "inspect", "",
       "string", "Starts the moderate ZuvGuard session (not available on Windows)."},
      {"zuvguard_stop_moderate", Route::kWindow, inspect::zuvguard_stop_moderate, "inspect", "",
       "string", "Ends the moderate ZuvGuard session."},
      {"zuvguard_apply_moderate", Route::kWindow, inspect::zuvguard_apply_moderate, "inspect",
       "operacion: ZuvOperation", "string",
       "Reads one ZuvGuard operation (not available on Windows)."},
      {"zuvguard_foreground_context", Route::kWindow, inspect::zuvguard_foreground_context,
       "inspect", "", "ForegroundContext", "The application in the foreground."},
      {"check_post_reboot", Route::kWindow, safety::check_post_reboot, "safety", "scanJson: string",
       "LostOpt[]", "The applied optimisations that a scan no longer shows."},
      {"reapply_lost_opts", Route::kWindow, safety::reapply_lost_opts, "safety", "lostJson: string",
       "string", "Runs elevated the snippets that restore lost optimisations."},
      {"scan_system", Route::kTask, inspect::scan_system, "inspect", "", "SystemScan",
       "Scans the machine into a SystemScan."},
      {"run_benchmarks", Route::kTask, inspect::run_benchmarks, "inspect", "scanJson: string",
       "BenchmarkResult", "Runs every benchmark."},
      {"run_benchmarks_partial", Route::kTask, inspect::run_benchmarks_partial, "inspect",
       "scanJson: string, categoriesJson: string", "BenchmarkResult",
       "Runs the chosen benchmark categories."},
      {"list_startup_items", Route::kTask, inspect::list_startup_items, "inspect", "",
       "StartupItem[]", "The programs that start with Windows, with their trust class."},
      {"set_startup_item_enabled", Route::kTask, inspect::set_startup_item_enabled, "inspect",
       "id: string, enabled: boolean", "string", "Switches one startup program on or off."},
      {"analyze_system", Route::kTask, ai::analyze_system, "ai",
       "scanJson: string, benchJson?: string, profile?: string", "AnalysisResult",
       "Analyses a scan with the model, or answers the cached analysis of that configuration."},
      {"generate_script", Route::kTask, ai::generate_script, "ai",
       "optimizationsJson: string, scanJson: string, profile?: string", "GeneratedScripts",
       "The script of the chosen optimisations, checked against the policy."},
      {"execute_script", Route::kTask, safety::execute_script, "safety",
       "scriptContent: string, scanJson: string", "string",
       "Checks an optimisation script, stores its rollback and runs it elevated."},
      {"execute_rollback", Route::kTask, safety::execute_rollback, "safety", "filename: string",
       "string", "Checks a stored rollback script and runs it elevated."},
      {"execute_maintenance_script", Route::kTask, safety::execute_maintenance_script, "safety",
       "scriptContent: string", "string", "Checks a disk maintenance script and runs it elevated."},
  };
  return kCommands;
}

std::string commands_markdown() {
  // A fixed header, then one row per command, written straight from the table's fields.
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
    // Every route other than kWindow is written as task.
    out += command.route == Route::kWindow ? "window" : "task";
    out += " | ";
    const std::vector<DeclaredArgument> arguments = declared_arguments(command.arguments);
    // A command with no arguments shows "none", and the loop below adds nothing.
    if (arguments.empty()) out += "none";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) out += ", ";
      out += "`";
      out += arguments[i].key;
      out += "`";
    }
    // The subsystem field names a folder under src, written as a code path such as `src/safety/`.
    out += " | `src/";
    out += command.subsystem;
    out += "/` | ";
    out += command.summary;
    out += " |\n";
  }
  return out;
}

std::vector<DeclaredArgument> declared_arguments(std::string_view arguments) {
  std::vector<DeclaredArgument> out;
  while (!arguments.empty()) {
    const std::size_t comma = arguments.find(", ");
    std::string_view part = arguments.substr(0, comma);
    // The rest resumes after the two-character separator. With no separator left it becomes empty,
    // so this part is the last and an empty text gives no arguments.
    arguments = comma == std::string_view::npos ? std::string_view() : arguments.substr(comma + 2);
    DeclaredArgument argument;
    const std::size_t colon = part.find(": ");
    // A part without ": " gets type unknown, and since substr(0, npos) takes the whole part, the
    // whole part becomes its key.
    argument.type = colon == std::string_view::npos ? "unknown" : part.substr(colon + 2);
    argument.key = part.substr(0, colon);
    // A trailing ? on the key marks the argument optional: "benchJson?: string" gives key
    // benchJson, type string, optional true.
    if (argument.key.ends_with('?')) {
      argument.key.remove_suffix(1);
      argument.optional = true;
    }
    out.push_back(argument);
  }
  return out;
}

std::string commands_typescript(std::span<const CallDeclaration> shell_calls) {
  // The program's commands come first and the shell's calls after them, each in table order. That
  // order is also the order of the interface's properties.
  std::vector<CallDeclaration> calls;
  for (const Command& command : command_table()) {
    calls.push_back({command.name, command.arguments, command.answer});
  }
  calls.insert(calls.end(), shell_calls.begin(), shell_calls.end());

  // A std::set keeps each type name once and in sorted order, so the import line lists every type
  // a single time however many calls use it.
  std::set<std::string> type_names;
  for (const CallDeclaration& call : calls) {
    for (const DeclaredArgument& argument : declared_arguments(call.arguments)) {
      collect_type_names(argument.type, type_names);
    }
    collect_type_names(call.answer, type_names);
  }

  std::string out =
      "// Every call the page can make, with its arguments object and its answer:\n"
      "// the program's commands (src/dispatch/command_table.cpp), then the shell's\n"
      "// granted operations (src/shell/shell_calls.cpp). Made from those tables by\n"
      "//   build/linux/tools/commands_doc --typescript > ui/src/commands.ts\n"
      "// (unit_shell_calls fails while the two differ); never edited by hand.\n\n";
  // With no capitalised names at all, the import line is left out rather than written empty.
  if (!type_names.empty()) {
    out += "import type { ";
    bool first = true;
    for (const std::string& name : type_names) {
      if (!first) out += ", ";
      out += name;
      first = false;
    }
    out += " } from \"./types\";\n\n";
  }
  out += "export interface Commands {\n";
  for (const CallDeclaration& call : calls) {
    // Each call becomes a property with its args object and its answer text copied unchanged, for
    // example run_doctor: { args: Record<string, never>; answer: DoctorReport }.
    out += "  " + property(call.name) + ": { args: " + args_type(call.arguments) +
           "; answer: " + std::string(call.answer) + " };\n";
  }
  // CommandArgsParameter makes the arguments optional when the empty-record type fits the call's
  // args type. That holds for calls with no arguments, whose args type is exactly that record.
  out +=
      "}\n\n"
      "/** The name of a call the page can make. */\n"
      "export type CommandName = keyof Commands;\n"
      "/** A call's arguments object. */\n"
      "export type CommandArgs<N extends CommandName> = Commands[N][\"args\"];\n"
      "/** A call's answer. */\n"
      "export type CommandAnswer<N extends CommandName> = Commands[N][\"answer\"];\n"
      "/** What follows a call's name: its arguments, which may be left out when no key is "
      "needed. */\n"
      "export type CommandArgsParameter<N extends CommandName> =\n"
      "  Record<string, never> extends CommandArgs<N> ? [args?: CommandArgs<N>] : "
      "[args: CommandArgs<N>];\n";
  return out;
}

}  // namespace zuv::dispatch
