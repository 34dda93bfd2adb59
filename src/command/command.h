#pragma once

// Everything a command body needs: its arguments, its answer, and the shape
// of a row of the command table.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace zuv::dispatch {

// What a command answers: the compact JSON text of its value, or an error
// text that the page shows unchanged.
using Answer = Result<std::string>;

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

// One row of the command table.
struct Command {
  std::string_view name;
  Route route;
  Body body;
  std::string_view subsystem;  // the folder under src/ that holds the body
  // The arguments object's keys with the page's TypeScript type of each,
  // "key: type" comma separated ("" for none); "key?: type" may be left out.
  std::string_view arguments;
  std::string_view answer;   // the page's TypeScript type of the answer
  std::string_view summary;  // one line for docs/commands.md
};

// A value as a command's answer.
template <typename T>
[[nodiscard]] Answer answer(const T& value) {
  return json::write_compact(value);
}
[[nodiscard]] inline Answer answer_null() { return std::string("null"); }
// A command that only does something answers null once it is done, or the
// text of its failure.
[[nodiscard]] inline Answer answer_done(const Status& done) {
  if (!done) return error(done.error());
  return answer_null();
}

}  // namespace zuv::dispatch
