#pragma once

// The JSON module: a strict reader, declared records (record.h), a free-form
// Value and the compact and pretty writers.

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

namespace zuv::json {

// Reads one T from the whole text: nothing but white space may follow it. On
// failure answers the reader's message with " at line {} column {}".
template <typename T>
[[nodiscard]] Result<T> read(std::string_view text) {
  Reader reader(text);
  T out{};
  Step step = read_nested(reader, out);
  if (step) step = reader.finish();
  if (!step) return error(step.error().text());
  return out;
}

// Reads one T from a parsed value; the message carries no position.
template <typename T>
[[nodiscard]] Result<T> from_value(const Value& value) {
  T out{};
  if (Step step = read_nested(value, out); !step) return error(std::move(step.error().message));
  return out;
}

// Any JSON text as a Value; containers may nest 127 deep.
[[nodiscard]] Result<Value> parse_value(std::string_view text);

template <typename T>
[[nodiscard]] std::string write_compact(const T& value) {
  Writer writer(Writer::Style::kCompact);
  write_nested(writer, value);
  return writer.take();
}

template <typename T>
[[nodiscard]] std::string write_pretty(const T& value) {
  Writer writer(Writer::Style::kPretty);
  write_nested(writer, value);
  return writer.take();
}

}  // namespace zuv::json
