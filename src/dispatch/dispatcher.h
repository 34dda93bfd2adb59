#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace zuv::dispatch {

// What a command answers: the compact JSON text of its value, or an error
// text that the page shows unchanged.
using Answer = Result<std::string>;
using Responder = std::function<void(Answer)>;

// One call from the page, as the shell hands it over.
struct Request {
  std::string command;
  json::Value args;   // the arguments object
  Responder respond;  // answers exactly once
};

// The arguments of one call, read by the shell's rules: a missing required
// key or a value of the wrong type fails with
// "invalid args `{key}` for command `{command}`: {reason}".
class Args {
 public:
  Args(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  template <typename T>
  [[nodiscard]] Result<T> required(std::string_view key) const {
    const json::Value* value = object_.find(key);
    if (value == nullptr) {
      return error(invalid(
          key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    auto read = json::from_value<T>(*value);
    if (!read) return error(invalid(key, read.error()));
    return read;
  }

  // Missing or null counts as absent.
  template <typename T>
  [[nodiscard]] Result<std::optional<T>> optional(std::string_view key) const {
    const json::Value* value = object_.find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    auto read = json::from_value<T>(*value);
    if (!read) return error(invalid(key, read.error()));
    return std::optional<T>(std::move(*read));
  }

 private:
  [[nodiscard]] std::string invalid(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + reason;
  }

  std::string_view command_;
  const json::Value& object_;
};

// Synchronous commands run on the thread that delivered the call (the
// window's); task commands run on the runtime's workers.
enum class Route { kWindow, kTask };

using Body = Answer (*)(const Args& args);

struct Command {
  std::string_view name;
  Route route;
  Body body;
};

// Every command of the program, one row each.
[[nodiscard]] std::span<const Command> command_table();

// Dispatches one call by its exact name. Answers whether the name is a
// command; when it is not, nothing has answered and the shell fails the call
// with not_found_text().
bool invoke_handler(Request request);

[[nodiscard]] std::string not_found_text(std::string_view command);

// A value as a command's answer.
template <typename T>
[[nodiscard]] Answer answer(const T& value) {
  return json::write_compact(value);
}
[[nodiscard]] inline Answer answer_null() { return std::string("null"); }

}  // namespace zuv::dispatch
