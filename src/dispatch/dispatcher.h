#pragma once

// The dispatcher: how the shells hand a call from the page to its command.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.h"
#include "json/json.h"

namespace zuv::dispatch {

using Responder = std::function<void(Answer)>;

// One call from the page, as the shell hands it over.
struct Request {
  std::string command;
  json::Value args;   // the arguments object
  Responder respond;  // answers exactly once
};

// Every command of the program, one row each.
[[nodiscard]] std::span<const Command> command_table();

// Dispatches one call by its exact name. Answers whether the name is a
// command; when it is not, nothing has answered and the shell fails the call
// with not_found_text().
bool invoke_handler(Request request);

// Runs one body. Bodies turn their own failures into texts; an exception that
// escapes one still ends the call, as "Error interno: {}" with its
// description, so neither the window's thread nor a worker dies of it.
[[nodiscard]] Answer run_guarded(Body body, const Args& args);

[[nodiscard]] std::string not_found_text(std::string_view command);

// docs/commands.md: the command table as a Markdown table.
[[nodiscard]] std::string commands_markdown();

// One argument of an `arguments` column.
struct DeclaredArgument {
  std::string_view key;
  std::string_view type;  // TypeScript
  bool optional = false;
};
// The arguments of an `arguments` column, in order; a part without ": " is a
// key of type `unknown`.
[[nodiscard]] std::vector<DeclaredArgument> declared_arguments(std::string_view arguments);

// A call the page may make besides the commands (the shell's granted
// operations), declared as a command row declares its arguments and answer.
struct CallDeclaration {
  std::string_view name;
  std::string_view arguments;
  std::string_view answer;
};

// ui/src/commands.ts: every call of the command table and then `shell_calls`,
// with its arguments object and its answer, as TypeScript; the types a row
// names are imported from the page's ./types.
[[nodiscard]] std::string commands_typescript(std::span<const CallDeclaration> shell_calls);

}  // namespace zuv::dispatch
