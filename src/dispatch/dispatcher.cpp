#include "dispatch/dispatcher.h"

#include <exception>

#include "common/fill.h"
#include "core/runtime.h"
#include "core/texts.h"

namespace zuv::dispatch {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Answer run_guarded(Body body, const Args& args) {
  try {
    return body(args);
  } catch (...) {
    return error(
        fill(core::texts::kInternalError, {core::describe_failure(std::current_exception())}));
  }
}

bool invoke_handler(Request request) {
  const Command* found = nullptr;
  for (const Command& command : command_table()) {
    if (command.name == request.command) {
      found = &command;
      break;
    }
  }
  if (found == nullptr) return false;

  if (found->route == Route::kWindow) {
    Args args(found->name, request.args);
    request.respond(run_guarded(found->body, args));
    return true;
  }
  core::runtime().spawn([body = found->body, name = found->name, req = std::move(request)] {
    Args args(name, req.args);
    req.respond(run_guarded(body, args));
  });
  return true;
}

}  // namespace zuv::dispatch
