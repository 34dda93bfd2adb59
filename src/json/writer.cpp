/*
 * Appends JSON text to out_ as the calls arrive. has_items_ holds one flag per open container,
 * recording whether it has an item yet; before_item reads it to decide on a comma and, in pretty
 * style, a newline with indentation. key sets after_key_ so the value that follows stays on the
 * key's line. Within an object, each value must come right after its key, and every begin needs a
 * matching end.
 */
#include "json/writer.h"

#include <cmath>

#include "json/number_text.h"

namespace zuv::json {

// With no container open (a top-level value), nothing is written. In pretty style, the second
// member of a top-level object gets ",\n" plus 2 spaces.
void Writer::before_item() {
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (style_ == Style::kPretty) {
    out_ += '\n';
    out_.append(has_items_.size() * 2, ' ');
  }
}

// A value that follows a key has already had its separator written before the key.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  before_item();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

// JSON has no NaN or infinity, so non-finite values are written as null.
void Writer::f32(float value) {
  before_value();
  if (std::isfinite(value)) {
    append_f32(out_, value);
  } else {
    out_ += "null";
  }
}

void Writer::f64(double value) {
  before_value();
  if (std::isfinite(value)) {
    append_f64(out_, value);
  } else {
    out_ += "null";
  }
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(text);
}

// Unescaped bytes are copied in runs, and `run` marks where the current run starts. Bytes of 0x80
// and above and 0x7F are not escaped, unlike in describe_string.
void Writer::append_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(text.substr(run));
  out_ += '"';
}

// The number's kind picks the writer call, so an integer read as 5 is written as "5" and a float
// goes through f64.
void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      null();
      return;
    case Value::Kind::kBool:
      boolean(*value.as_bool());
      return;
    case Value::Kind::kNumber: {
      const Number& number = *value.as_number();
      switch (number.kind()) {
        case Number::Kind::kUnsigned:
          unsigned_integer(number.unsigned_value());
          return;
        case Number::Kind::kSigned:
          signed_integer(number.signed_value());
          return;
        case Number::Kind::kFloat:
          f64(number.float_value());
          return;
      }
      return;
    }
    case Value::Kind::kString:
      string(*value.as_string());
      return;
    case Value::Kind::kArray:
      begin_array();
      for (const Value& item : *value.as_array()) this->value(item);
      end_array();
      return;
    case Value::Kind::kObject:
      begin_object();
      for (const auto& [name, item] : *value.as_object()) {
        key(name);
        this->value(item);
      }
      end_object();
      return;
  }
}

void Writer::begin_array() { open('['); }

void Writer::end_array() { close(']'); }

void Writer::begin_object() { open('{'); }

// Calls before_item rather than before_value, so the comma and indentation come before the key and
// not between the key and its value.
void Writer::key(std::string_view name) {
  before_item();
  append_quoted(name);
  out_ += style_ == Style::kPretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() { close('}'); }

// Goes through before_value, so a container that is an element or a member value gets its
// separator like any other value.
void Writer::open(char opening) {
  before_value();
  out_ += opening;
  has_items_.push_back(false);
}

// A container with no items gets no newline, so it stays "[]" or "{}". The indentation uses the
// depth after the pop, so the closing bracket lines up with the line that opened it, as in "{\n
// \"a\": 1\n}".
void Writer::close(char closing) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items && style_ == Style::kPretty) {
    out_ += '\n';
    out_.append(has_items_.size() * 2, ' ');
  }
  out_ += closing;
}

}  // namespace zuv::json
