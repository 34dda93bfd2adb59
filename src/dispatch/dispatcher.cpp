#include "dispatch/dispatcher.h"

#include <exception>

#include "common/fill.h"
#include "core/runtime.h"
#include "core/texts.h"

namespace zuv::dispatch {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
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
    request.respond(found->body(args));
    return true;
  }
  core::runtime().spawn([body = found->body, name = found->name, req = std::move(request)] {
    Args args(name, req.args);
    Answer result;
    try {
      result = body(args);
    } catch (...) {
      // Bodies turn their own failures into texts; this only catches what
      // escaped one, so the page's call still ends.
      result = error(
          fill(core::texts::kInternalError, {core::describe_failure(std::current_exception())}));
    }
    req.respond(std::move(result));
  });
  return true;
}

}  // namespace zuv::dispatch
