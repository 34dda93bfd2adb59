#include "json/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace zuv::json {
namespace {

// value = 0.DIGITS x 10^point, with the fewest digits that read back as the value.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

template <typename Float>
ShortestDigits shortest_digits(Float value) {
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  ShortestDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (const char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  int power = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  out.point = power + 1;
  return out;
}

// `limit` is the largest count of integer digits written without an exponent and
// `smallest` the point position below which tiny values take one; they differ
// between the two widths so that each keeps its texts short.
template <typename Float>
void append_float(std::string& out, Float value, int limit, int smallest) {
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  const std::string& digits = d.digits;
  const int length = static_cast<int>(digits.size());
  const int point = d.point;
  const int zeros = point - length;
  if (zeros >= 0 && point <= limit) {
    out += digits;
    out.append(static_cast<std::size_t>(zeros), '0');
    out += ".0";
  } else if (point > 0 && point <= limit) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > smallest && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

// Messages round an exact tie between two shortest candidates upwards, where
// the written form keeps the even one: 2043845657271716.25 shows as ...716.3.
void round_tie_up(double value, ShortestDigits& d) {
  // Every double has an exact decimal expansion of at most 767 significant digits.
  char exact[800];
  const auto written = std::to_chars(exact, exact + sizeof exact, std::fabs(value),
                                     std::chars_format::scientific, 780);
  const std::string_view text(exact, static_cast<std::size_t>(written.ptr - exact));
  const std::size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const std::size_t length = d.digits.size();
  if (digits.compare(0, length, d.digits) != 0 || digits[length] != '5') return;
  if (digits.find_first_not_of('0', length + 1) != std::string::npos) return;
  // Same leading digits means the same exponent, since both start non-zero.
  std::size_t i = length;
  while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
  if (i == 0) {
    d.digits.insert(d.digits.begin(), '1');
    ++d.point;
  } else {
    ++d.digits[i - 1];
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
}

}  // namespace

void append_f64(std::string& out, double value) { append_float(out, value, 16, -5); }

void append_f32(std::string& out, float value) { append_float(out, value, 13, -6); }

std::string display_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  ShortestDigits d = shortest_digits(value);
  std::string out = d.negative ? "-" : "";
  if (value == 0) return out + "0";
  round_tie_up(value, d);
  const int length = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= length) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  }
  return out;
}

}  // namespace zuv::json
