#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zuv::json {

// Builds JSON text value by value. Compact text has no white space at all;
// pretty text puts every member and element on its own line, indented by two
// spaces per level, with ": " after each key and no newline at the end. Empty
// containers are "[]" and "{}" in both.
class Writer {
 public:
  enum class Style { kCompact, kPretty };

  explicit Writer(Style style) : style_(style) {}

  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  // The shortest text that reads back as the same value; null when not finite.
  void f32(float value);
  void f64(double value);
  // Only the quote, the backslash and control characters are escaped.
  void string(std::string_view text);
  void value(const Value& value);

  void begin_array();
  void end_array();
  void begin_object();
  // Starts a member: the value that follows belongs to this key.
  void key(std::string_view name);
  void end_object();

  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  // Separator and indentation before a member or element of the open container.
  void before_item();
  void before_value();
  void append_quoted(std::string_view text);
  void open(char opening);
  void close(char closing);

  Style style_;
  std::string out_;
  std::vector<bool> has_items_;  // one entry per open container
  bool after_key_ = false;
};

}  // namespace zuv::json
