#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "json/value.h"

namespace zuv::json {

// Why a value could not be read. Faults found in text carry the line and column
// of the character at fault; faults found in an already parsed Value carry none.
struct Fault {
  std::string message;
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;

  [[nodiscard]] bool has_position() const { return line != 0; }
  // "{message} at line {line} column {column}", or the message alone.
  [[nodiscard]] std::string text() const;
};

using Step = tl::expected<void, Fault>;
template <typename T>
using Parsed = tl::expected<T, Fault>;

// A fault without position; the reader that raised it places it.
[[nodiscard]] inline tl::unexpected<Fault> fault(std::string message) {
  return tl::unexpected<Fault>(Fault{std::move(message)});
}

// A strict pull reader over UTF-8 JSON text. Codecs drive it value by value; each
// reading call either consumes one well-formed value or answers a Fault whose
// position follows one rule: the last character consumed, or for faults about
// what comes next, the next character.
class Reader {
 public:
  // Containers that are built (records, lists, maps, DOM values) may nest this
  // deep minus one; values that are skipped may nest at any depth.
  static constexpr int kDepthBudget = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  // --- Cursor ---------------------------------------------------------------
  // Skips white space and answers the next byte without consuming it; nothing
  // at the end of the text.
  [[nodiscard]] std::optional<char> peek_past_white_space();
  void eat() { ++index_; }

  // --- Faults ---------------------------------------------------------------
  [[nodiscard]] Fault fault_here(std::string_view message) const;
  [[nodiscard]] Fault fault_next(std::string_view message) const;
  // Gives a fault without position the position of the last character consumed.
  [[nodiscard]] Fault placed(Fault fault) const;
  [[nodiscard]] Step placed(Step step) const;
  // The fault for a value of the wrong kind ahead: scalars are consumed (so the
  // position is their last character), an array or object only looked at.
  [[nodiscard]] Fault invalid_type_here(std::string_view expected);

  // --- Scalars ------------------------------------------------------------------
  // Each reads one value of its kind, or answers the invalid-type fault naming
  // `expected`.
  [[nodiscard]] Parsed<std::string> read_string(std::string_view expected);
  [[nodiscard]] Parsed<bool> read_bool(std::string_view expected);
  [[nodiscard]] Parsed<Number> read_number(std::string_view expected);
  [[nodiscard]] Step read_null(std::string_view expected);
  // A literal null ahead (after white space) is consumed and answers true.
  [[nodiscard]] Parsed<bool> read_null_if_present();

  // --- Any value ------------------------------------------------------------------
  [[nodiscard]] Parsed<Value> read_value();
  // Checks and passes over one value without building it, at any depth.
  [[nodiscard]] Step skip_value();

  // --- Containers ---------------------------------------------------------------
  // Around the body of every built container, before its opening character is
  // consumed: enter() fails with the recursion fault once the budget is spent.
  [[nodiscard]] Step enter();
  void leave() { ++remaining_depth_; }
  // Inside an array: true when an element follows (not yet consumed), false at
  // the closing bracket (not consumed). `first` starts true.
  [[nodiscard]] Parsed<bool> next_element(bool& first);
  // Inside an object: true with the member's unescaped key (its closing quote
  // consumed), false at the closing brace (not consumed).
  [[nodiscard]] Parsed<bool> next_key(bool& first, std::string& key);
  [[nodiscard]] Step colon();
  // Consume the closing bracket or brace; a comma or anything else there is a
  // trailing comma or trailing characters.
  [[nodiscard]] Step end_array();
  [[nodiscard]] Step end_object();

  // Reads a container whose opening character `opening` is next: spends one
  // level of the budget, consumes the opening, runs `body` (a callable answering
  // a Step) and consumes the closing. A fault of the body wins over one of the
  // closing; a fault without position is placed after the closing was looked at.
  template <typename Body>
  [[nodiscard]] Step read_container(char opening, Body&& body) {
    if (auto depth = enter(); !depth) return depth;
    eat();
    Step result = body();
    leave();
    Step end = opening == '[' ? end_array() : end_object();
    return placed(result ? std::move(end) : std::move(result));
  }

  // After the top-level value: only white space may remain.
  [[nodiscard]] Step finish();

 private:
  [[nodiscard]] bool at_end() const { return index_ >= text_.size(); }
  [[nodiscard]] char peek_or_null() const { return at_end() ? '\0' : text_[index_]; }
  [[nodiscard]] Fault fault_at(std::size_t index, std::string_view message) const;
  [[nodiscard]] Step read_ident(std::string_view rest);
  // `build` false only checks the syntax (skipped values are never converted).
  [[nodiscard]] Parsed<Number> read_number_text(bool build);
  // After the opening quote; `out` null skips the text, checking its syntax only.
  [[nodiscard]] Step read_string_body(std::string* out);
  [[nodiscard]] Step read_escape(std::string* out);
  [[nodiscard]] Parsed<unsigned> read_hex4();
  [[nodiscard]] Step read_utf8_sequence(std::string* out);
  [[nodiscard]] Parsed<Value> read_array_body();
  [[nodiscard]] Parsed<Value> read_object_body();
  // next_element and next_key up to the member itself: true when one follows
  // (not yet consumed), false at `closing` (not consumed).
  [[nodiscard]] Parsed<bool> next_member(bool& first, char closing, std::string_view eof_text,
                                         std::string_view comma_or_end_text);

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kDepthBudget;
};

}  // namespace zuv::json
