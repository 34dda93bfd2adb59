/*
 * Translates between the page's posted texts and the scripts the shell runs in the page.
 * read_page_call checks and unpacks one call; resolve_script and event_script build the JavaScript
 * calls that answer it or push an event.
 */
#include "shell/window/page_messages.h"

namespace zuv::shell {
namespace {

std::string json_string(std::string_view text) {
  json::Writer w(json::Writer::Style::kCompact);
  w.string(text);
  return w.take();
}

}  // namespace

std::optional<PageCall> read_page_call(std::string_view text) {
  auto message = json::parse_value(text);
  if (!message) return std::nullopt;
  const json::Value* id = message->find("id");
  const json::Value* cmd = message->find("cmd");
  const json::Value* args = message->find("args");
  // The id must be an unsigned integer and cmd a string; a negative or fractional id rejects the
  // call.
  if (id == nullptr || id->as_number() == nullptr ||
      id->as_number()->kind() != json::Number::Kind::kUnsigned || cmd == nullptr ||
      cmd->as_string() == nullptr) {
    return std::nullopt;
  }
  PageCall call;
  call.id = id->as_number()->unsigned_value();
  call.command = *cmd->as_string();
  call.args = args != nullptr && args->as_object() != nullptr ? *args : json::Value();
  // Example: {"id":7,"cmd":"x"} or one whose args is an array gets args {}.
  if (call.args.as_object() == nullptr) call.args = json::Value(json::Value::Object{});
  return call;
}

std::string resolve_script(std::uint64_t id, const dispatch::Answer& answer) {
  return "window.__zuvResolve(" + std::to_string(id) + "," +
         (answer ? "true," + *answer : "false," + json_string(answer.error())) + ")";
}

std::string event_script(std::uint64_t channel, const std::string& message) {
  // The message is inserted unquoted, so it must already be JSON text.
  return "window.__zuvEvent(" + std::to_string(channel) + "," + message + ")";
}

}  // namespace zuv::shell
