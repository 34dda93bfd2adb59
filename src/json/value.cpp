/*
 * Implements Number and Value along with the texts the reader uses to describe them. A Number
 * carries a kind tag and three fields, and only the field matching the tag is set; the factories
 * choose the tag. Value keeps its contents in a variant, and its kind is the variant's index.
 * describe fills the "found" templates from texts.h, and strings are quoted through
 * describe_string.
 */
#include "json/value.h"

#include <algorithm>

#include "json/number_text.h"
#include "json/texts.h"

namespace zuv::json {

Number Number::from_unsigned(std::uint64_t value) {
  Number n;
  n.kind_ = Kind::kUnsigned;
  n.unsigned_ = value;
  return n;
}

Number Number::from_signed(std::int64_t value) {
  // from_signed(5) takes the unsigned path, so it equals from_unsigned(5) under operator==, which
  // compares kinds first; from_signed(-5) becomes kSigned.
  if (value >= 0) return from_unsigned(static_cast<std::uint64_t>(value));
  Number n;
  n.kind_ = Kind::kSigned;
  n.signed_ = value;
  return n;
}

Number Number::from_float(double value) {
  Number n;
  n.kind_ = Kind::kFloat;
  n.float_ = value;
  return n;
}

double Number::to_f64() const {
  switch (kind_) {
    case Kind::kUnsigned:
      return static_cast<double>(unsigned_);
    case Kind::kSigned:
      return static_cast<double>(signed_);
    case Kind::kFloat:
      break;
  }
  return float_;
}

// An unsigned 300 gives "integer `300`"; floats are written through display_f64 from
// number_text.h.
std::string Number::describe() const {
  switch (kind_) {
    case Kind::kUnsigned:
      return fill(texts::kIntegerFound, {std::to_string(unsigned_)});
    case Kind::kSigned:
      return fill(texts::kIntegerFound, {std::to_string(signed_)});
    case Kind::kFloat:
      break;
  }
  return fill(texts::kFloatFound, {display_f64(float_)});
}

// Numbers of different kinds are never equal, so unsigned 1 and float 1.0 compare unequal.
bool operator==(const Number& a, const Number& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Number::Kind::kUnsigned:
      return a.unsigned_ == b.unsigned_;
    case Number::Kind::kSigned:
      return a.signed_ == b.signed_;
    case Number::Kind::kFloat:
      break;
  }
  return a.float_ == b.float_;
}

const Value* Value::find(std::string_view key) const {
  const Object* members = as_object();
  if (members == nullptr) return nullptr;
  // The last of repeated keys wins, as it would had each replaced the one before.
  const auto found = std::find_if(members->rbegin(), members->rend(),
                                  [&](const Member& member) { return member.first == key; });
  return found == members->rend() ? nullptr : &found->second;
}

// Any kind other than null or object makes set return without a change. The scan replaces the
// first member with a matching key; otherwise the new member is appended at the end.
void Value::set(std::string key, Value value) {
  if (is_null()) data_ = Object{};
  Object* members = as_object();
  if (members == nullptr) return;
  for (Member& member : *members) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  members->emplace_back(std::move(key), std::move(value));
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::kNull:
      return std::string(texts::kNullFound);
    case Kind::kBool:
      return fill(texts::kBooleanFound, {*as_bool() ? "true" : "false"});
    case Kind::kNumber:
      return as_number()->describe();
    case Kind::kString:
      return fill(texts::kStringFound, {describe_string(*as_string())});
    case Kind::kArray:
      return std::string(texts::kSequenceFound);
    case Kind::kObject:
      break;
  }
  return std::string(texts::kMapFound);
}

// Bytes of 0x80 and above are copied as they are, so UTF-8 passes through unchanged, apart from
// the C2 80 to C2 9F pairs handled below.
std::string describe_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = byte;
    std::size_t width = 1;
    // U+0080 to U+009F are control characters too; they arrive as C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        width = 2;
      }
    }
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (code < 0x20 || code == 0x7F || width == 2) {
          out += "\\u{";
          if (code >= 0x10) out += kHex[code >> 4];
          out += kHex[code & 0xF];
          out += '}';
        } else {
          out += text[i];
        }
    }
    // Skips the second byte of an escaped C2 pair.
    i += width - 1;
  }
  return out;
}

}  // namespace zuv::json
