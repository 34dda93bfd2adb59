#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "json/texts.h"
#include "text/text.h"

namespace zuv::json {
namespace {

bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::int64_t kExponentLimit = 2147483647;

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fill(texts::kInvalidType, {found, expected});
}

// The value of a checked JSON number text that has a fraction or an exponent, or
// an integer part too long for 64 bits; correctly rounded. Nothing when the
// magnitude is beyond the largest double; values below the smallest become zero.
std::optional<double> decimal_to_f64(std::string_view text) {
  const bool negative = text.front() == '-';
  std::size_t i = negative ? 1 : 0;
  // Power of ten of the first non-zero digit, before the exponent is applied.
  std::int64_t lead_power = 0;
  bool non_zero = false;
  std::int64_t integer_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++integer_digits, ++i;
  for (std::size_t j = negative ? 1 : 0, k = 0; k < static_cast<std::size_t>(integer_digits);
       ++j, ++k) {
    if (text[j] != '0') {
      lead_power = integer_digits - 1 - static_cast<std::int64_t>(k);
      non_zero = true;
      break;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (std::int64_t place = -1; i < text.size() && is_digit(text[i]); ++i, --place) {
      if (!non_zero && text[i] != '0') {
        lead_power = place;
        non_zero = true;
      }
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (text[i] == '+' || text[i] == '-') exponent_negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Far beyond any double either way; saturating keeps the sum meaningful.
      if (exponent < 100'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  const double zero = negative ? -0.0 : 0.0;
  if (!non_zero) return zero;
  const std::int64_t magnitude = lead_power + exponent;
  if (magnitude > 400) return std::nullopt;
  if (magnitude < -400) return zero;
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return std::nullopt;
    return zero;
  }
  if (parsed.ec != std::errc{} || std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string Fault::text() const {
  if (!has_position()) return message;
  return message + std::string(texts::kAtLine) + std::to_string(line) +
         std::string(texts::kColumn) + std::to_string(column);
}

std::optional<char> Reader::peek_past_white_space() {
  while (!at_end() && is_white_space(text_[index_])) ++index_;
  if (at_end()) return std::nullopt;
  return text_[index_];
}

Fault Reader::fault_at(std::size_t index, std::string_view message) const {
  const std::string_view before = text_.substr(0, index);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  Fault out{std::string(message)};
  out.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  out.column = index - line_start;
  return out;
}

Fault Reader::fault_here(std::string_view message) const { return fault_at(index_, message); }

Fault Reader::fault_next(std::string_view message) const {
  return fault_at(std::min(index_ + 1, text_.size()), message);
}

Fault Reader::placed(Fault fault) const {
  if (fault.has_position()) return fault;
  Fault out = fault_here(fault.message);
  return out;
}

Step Reader::placed(Step step) const {
  if (step) return step;
  return tl::unexpected(placed(std::move(step.error())));
}

Fault Reader::invalid_type_here(std::string_view expected) {
  std::string found;
  const char next = peek_or_null();
  if (next == '-' || is_digit(next)) {
    auto number = read_number_text(true);
    if (!number) return number.error();
    found = number->describe();
  } else {
    switch (next) {
      case 'n':
        eat();
        if (auto ident = read_ident("ull"); !ident) return ident.error();
        found = texts::kNullFound;
        break;
      case 't':
        eat();
        if (auto ident = read_ident("rue"); !ident) return ident.error();
        found = fill(texts::kBooleanFound, {"true"});
        break;
      case 'f':
        eat();
        if (auto ident = read_ident("alse"); !ident) return ident.error();
        found = fill(texts::kBooleanFound, {"false"});
        break;
      case '"': {
        eat();
        std::string text;
        if (auto body = read_string_body(&text); !body) return body.error();
        found = fill(texts::kStringFound, {describe_string(text)});
        break;
      }
      case '[':
        found = texts::kSequenceFound;
        break;
      case '{':
        found = texts::kMapFound;
        break;
      default:
        return fault_next(texts::kExpectedValue);
    }
  }
  return fault_here(invalid_type(found, expected));
}

Parsed<std::string> Reader::read_string(std::string_view expected) {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next != '"') return tl::unexpected(invalid_type_here(expected));
  eat();
  std::string text;
  if (auto body = read_string_body(&text); !body) return tl::unexpected(body.error());
  return text;
}

Parsed<bool> Reader::read_bool(std::string_view expected) {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next == 't' || *next == 'f') {
    eat();
    if (auto ident = read_ident(*next == 't' ? "rue" : "alse"); !ident) {
      return tl::unexpected(ident.error());
    }
    return *next == 't';
  }
  return tl::unexpected(invalid_type_here(expected));
}

Parsed<Number> Reader::read_number(std::string_view expected) {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next == '-' || is_digit(*next)) return read_number_text(true);
  return tl::unexpected(invalid_type_here(expected));
}

Step Reader::read_null(std::string_view expected) {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next != 'n') return tl::unexpected(invalid_type_here(expected));
  eat();
  return read_ident("ull");
}

Parsed<bool> Reader::read_null_if_present() {
  if (peek_past_white_space() != 'n') return false;
  eat();
  if (auto ident = read_ident("ull"); !ident) return tl::unexpected(ident.error());
  return true;
}

Step Reader::read_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (at_end()) return tl::unexpected(fault_here(texts::kEofWhileParsingValue));
    if (text_[index_++] != expected) return tl::unexpected(fault_here(texts::kExpectedIdent));
  }
  return {};
}

Parsed<Number> Reader::read_number_text(bool build) {
  // Skipped numbers are only checked, so an end of text inside one reads as a
  // malformed number rather than as a missing value.
  const std::string_view end_text = build ? texts::kEofWhileParsingValue : texts::kInvalidNumber;
  const std::size_t start = index_;
  const bool negative = peek_or_null() == '-';
  if (negative) eat();
  if (at_end()) return tl::unexpected(fault_here(end_text));
  const char first = text_[index_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  bool non_zero = first != '0';
  if (first == '0') {
    if (is_digit(peek_or_null())) return tl::unexpected(fault_next(texts::kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek_or_null())) {
      const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
      // Integers beyond 64 bits are read as floats.
      if (!is_float && significand > (kMax - digit) / 10) is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      eat();
    }
  } else {
    return tl::unexpected(fault_here(texts::kInvalidNumber));
  }
  if (peek_or_null() == '.') {
    eat();
    bool any_digit = false;
    while (is_digit(peek_or_null())) {
      non_zero = non_zero || text_[index_] != '0';
      eat();
      any_digit = true;
    }
    if (!any_digit) {
      return tl::unexpected(fault_next(at_end() ? end_text : texts::kInvalidNumber));
    }
    is_float = true;
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    eat();
    const bool exponent_negative = peek_or_null() == '-';
    if (peek_or_null() == '+' || exponent_negative) eat();
    if (at_end()) return tl::unexpected(fault_here(end_text));
    const char lead = text_[index_++];
    if (!is_digit(lead)) return tl::unexpected(fault_here(texts::kInvalidNumber));
    // An exponent past 2^31 can only overflow when it is positive and a digit of
    // the significand is non-zero; the fault points at the digit that overflows.
    std::int64_t exponent = lead - '0';
    while (is_digit(peek_or_null())) {
      exponent = std::min<std::int64_t>(exponent * 10 + (text_[index_] - '0'), kExponentLimit + 1);
      eat();
      if (build && exponent > kExponentLimit && !exponent_negative && non_zero) {
        return tl::unexpected(fault_here(texts::kNumberOutOfRange));
      }
    }
    is_float = true;
  }
  if (!build) return Number{};
  if (!is_float) {
    if (!negative) return Number::from_unsigned(significand);
    // "-0" has no integer form.
    if (significand == 0) return Number::from_float(-0.0);
    if (significand <= (std::uint64_t{1} << 63)) {
      return Number::from_signed(static_cast<std::int64_t>(0 - significand));
    }
    return Number::from_float(-static_cast<double>(significand));
  }
  const auto value = decimal_to_f64(text_.substr(start, index_ - start));
  if (!value) return tl::unexpected(fault_here(texts::kNumberOutOfRange));
  return Number::from_float(*value);
}

Step Reader::read_string_body(std::string* out) {
  while (true) {
    const std::size_t run = index_;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++index_;
    }
    if (out != nullptr) out->append(text_.substr(run, index_ - run));
    if (at_end()) return tl::unexpected(fault_here(texts::kEofWhileParsingString));
    const auto c = static_cast<unsigned char>(text_[index_]);
    if (c == '"') {
      eat();
      return {};
    }
    if (c == '\\') {
      eat();
      if (auto escape = read_escape(out); !escape) return escape;
    } else if (c < 0x20) {
      eat();
      return tl::unexpected(fault_here(texts::kControlCharacter));
    } else if (auto sequence = read_utf8_sequence(out); !sequence) {
      return sequence;
    }
  }
}

Step Reader::read_escape(std::string* out) {
  if (at_end()) return tl::unexpected(fault_here(texts::kEofWhileParsingString));
  const char c = text_[index_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return tl::unexpected(fault_here(texts::kInvalidEscape));
  }
  if (c != 'u') {
    if (out != nullptr) *out += plain;
    return {};
  }
  const auto lead = read_hex4();
  if (!lead) return tl::unexpected(lead.error());
  // A skipped text is only checked for its syntax; pairing is a matter of its value.
  if (out == nullptr) return {};
  std::uint32_t code = *lead;
  if (code >= 0xDC00 && code <= 0xDFFF) return tl::unexpected(fault_here(texts::kLoneSurrogate));
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A character beyond the first plane comes as two escapes of one pair.
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return tl::unexpected(fault_here(texts::kEofWhileParsingString));
      if (text_[index_++] != expected) {
        return tl::unexpected(fault_here(texts::kUnexpectedEndOfHexEscape));
      }
    }
    const auto trail = read_hex4();
    if (!trail) return tl::unexpected(trail.error());
    if (*trail < 0xDC00 || *trail > 0xDFFF) {
      return tl::unexpected(fault_here(texts::kLoneSurrogate));
    }
    code = (((code - 0xD800) << 10) | (*trail - 0xDC00)) + 0x10000;
  }
  if (out != nullptr) append_utf8(*out, code);
  return {};
}

Parsed<unsigned> Reader::read_hex4() {
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return tl::unexpected(fault_here(texts::kEofWhileParsingString));
  }
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = text::hex_digit_value(text_[index_++]);
    if (digit < 0) return tl::unexpected(fault_here(texts::kInvalidEscape));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

Step Reader::read_utf8_sequence(std::string* out) {
  const auto lead = static_cast<unsigned char>(text_[index_]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  }
  bool valid = length != 0 && index_ + length <= text_.size();
  for (std::size_t i = 1; valid && i < length; ++i) {
    const auto c = static_cast<unsigned char>(text_[index_ + i]);
    valid = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
  }
  if (!valid) {
    eat();
    return tl::unexpected(fault_here(texts::kInvalidCodePoint));
  }
  if (out != nullptr) out->append(text_.substr(index_, length));
  index_ += length;
  return {};
}

Parsed<Value> Reader::read_value() {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next == '-' || is_digit(*next)) {
    auto number = read_number_text(true);
    if (!number) return tl::unexpected(number.error());
    return Value(*number);
  }
  switch (*next) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      const std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
      if (auto ident = read_ident(rest); !ident) return tl::unexpected(ident.error());
      if (*next == 'n') return Value();
      return Value(*next == 't');
    }
    case '"': {
      eat();
      std::string text;
      if (auto body = read_string_body(&text); !body) return tl::unexpected(body.error());
      return Value(std::move(text));
    }
    case '[':
    case '{': {
      if (auto depth = enter(); !depth) return tl::unexpected(depth.error());
      eat();
      auto body = *next == '[' ? read_array_body() : read_object_body();
      leave();
      const Step end = *next == '[' ? end_array() : end_object();
      if (body && !end) return tl::unexpected(end.error());
      return body;
    }
    default:
      return tl::unexpected(fault_next(texts::kExpectedValue));
  }
}

Parsed<Value> Reader::read_array_body() {
  Value::Array items;
  bool first = true;
  while (true) {
    const auto more = next_element(first);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    auto item = read_value();
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  return Value(std::move(items));
}

Parsed<Value> Reader::read_object_body() {
  Value object{Value::Object{}};
  bool first = true;
  std::string key;
  while (true) {
    const auto more = next_key(first, key);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (auto separator = colon(); !separator) return tl::unexpected(separator.error());
    auto item = read_value();
    if (!item) return item;
    // Every member is kept as given, repeats included, so a record read
    // from this value can still refuse a field given twice.
    object.as_object()->emplace_back(std::move(key), std::move(*item));
  }
  return object;
}

Step Reader::skip_value() {
  // The opening character of each container still open, innermost last. Kept
  // on the heap so that no nesting depth can exhaust the stack.
  std::string open;
  while (true) {
    const auto next = peek_past_white_space();
    if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
    bool opened = false;
    if (*next == '-' || is_digit(*next)) {
      if (auto number = read_number_text(false); !number) return tl::unexpected(number.error());
    } else {
      switch (*next) {
        case 'n':
        case 't':
        case 'f': {
          eat();
          const std::string_view rest = *next == 'n' ? "ull" : *next == 't' ? "rue" : "alse";
          if (auto ident = read_ident(rest); !ident) return ident;
          break;
        }
        case '"':
          eat();
          if (auto body = read_string_body(nullptr); !body) return body;
          break;
        case '[':
        case '{':
          eat();
          open += *next;
          opened = true;
          break;
        default:
          return tl::unexpected(fault_next(texts::kExpectedValue));
      }
    }
    if (open.empty()) return {};
    // Close what ends here, then stop where the next value begins.
    bool after_value = !opened;
    while (true) {
      const char container = open.back();
      const auto c = peek_past_white_space();
      if (!c) {
        return tl::unexpected(fault_next(container == '[' ? texts::kEofWhileParsingList
                                                          : texts::kEofWhileParsingObject));
      }
      if (after_value && *c == ',') {
        eat();
        break;
      }
      if ((*c == ']' && container == '[') || (*c == '}' && container == '{')) {
        eat();
        open.pop_back();
        if (open.empty()) return {};
        after_value = true;
        continue;
      }
      if (after_value) {
        return tl::unexpected(fault_next(container == '[' ? texts::kExpectedListCommaOrEnd
                                                          : texts::kExpectedObjectCommaOrEnd));
      }
      break;
    }
    if (open.back() == '{') {
      auto c = peek_past_white_space();
      if (!c) return tl::unexpected(fault_next(texts::kEofWhileParsingObject));
      if (*c != '"') return tl::unexpected(fault_next(texts::kKeyMustBeString));
      eat();
      if (auto key = read_string_body(nullptr); !key) return key;
      if (auto separator = colon(); !separator) return separator;
    }
  }
}

Step Reader::enter() {
  if (--remaining_depth_ == 0) return tl::unexpected(fault_next(texts::kRecursionLimit));
  return {};
}

Parsed<bool> Reader::next_member(bool& first, char closing, std::string_view eof_text,
                                 std::string_view comma_or_end_text) {
  auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(eof_text));
  if (*next == closing) return false;
  if (*next == ',' && !first) {
    eat();
    next = peek_past_white_space();
  } else if (first) {
    first = false;
  } else {
    return tl::unexpected(fault_next(comma_or_end_text));
  }
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingValue));
  if (*next == closing) return tl::unexpected(fault_next(texts::kTrailingComma));
  return true;
}

Parsed<bool> Reader::next_element(bool& first) {
  return next_member(first, ']', texts::kEofWhileParsingList, texts::kExpectedListCommaOrEnd);
}

Parsed<bool> Reader::next_key(bool& first, std::string& key) {
  const auto more =
      next_member(first, '}', texts::kEofWhileParsingObject, texts::kExpectedObjectCommaOrEnd);
  if (!more || !*more) return more;
  if (peek_past_white_space() != '"') return tl::unexpected(fault_next(texts::kKeyMustBeString));
  eat();
  key.clear();
  if (auto body = read_string_body(&key); !body) return tl::unexpected(body.error());
  return true;
}

Step Reader::colon() {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingObject));
  if (*next != ':') return tl::unexpected(fault_next(texts::kExpectedColon));
  eat();
  return {};
}

Step Reader::end_array() {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingList));
  if (*next == ']') {
    eat();
    return {};
  }
  if (*next == ',') {
    eat();
    const bool closes = peek_past_white_space() == ']';
    return tl::unexpected(fault_next(closes ? texts::kTrailingComma : texts::kTrailingCharacters));
  }
  return tl::unexpected(fault_next(texts::kTrailingCharacters));
}

Step Reader::end_object() {
  const auto next = peek_past_white_space();
  if (!next) return tl::unexpected(fault_next(texts::kEofWhileParsingObject));
  if (*next == '}') {
    eat();
    return {};
  }
  return tl::unexpected(
      fault_next(*next == ',' ? texts::kTrailingComma : texts::kTrailingCharacters));
}

Step Reader::finish() {
  if (peek_past_white_space()) return tl::unexpected(fault_next(texts::kTrailingCharacters));
  return {};
}

}  // namespace zuv::json
