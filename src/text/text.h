#pragma once

// Unicode text helpers that answer the same on every build: the character tables are
// generated from one copy of the character database and compiled in, never taken from
// the operating system.

#include <cstddef>
#include <string>
#include <string_view>

namespace zuv::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One character read from the front of a byte string.
struct Utf8Char {
  char32_t code_point;  // kReplacementCharacter when !valid
  std::size_t size;     // bytes taken; 0 only for empty input
  bool valid;
};

// Reads the character at the front of `bytes`. A malformed start answers valid = false and
// the length of the longest prefix that could still have begun a character (at least 1),
// so stepping by `size` turns each maximal invalid subpart into one replacement character.
[[nodiscard]] Utf8Char decode_utf8_char(std::string_view bytes);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The text of `bytes` with every maximal invalid subpart replaced by one U+FFFD; valid
// input comes back unchanged.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// The longest prefix of `s` of at most `max_bytes` bytes that does not split a character:
// a character straddling the limit is left out whole.
[[nodiscard]] std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes);

// The White_Space property (includes U+00A0, U+2028 and U+3000; not U+200B or U+FEFF).
[[nodiscard]] bool is_white_space(char32_t c);

// Alphabetic, or a decimal digit, letter number or other number (Ⅻ, ½ count).
[[nodiscard]] bool is_alphanumeric(char32_t c);

// Views of `s` without its leading and/or trailing white space. An invalid byte counts as
// not white space, so trimming stops there.
[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);

// Full, language-independent case mapping: a character may become several ("ß" upper-cases
// to "SS", "İ" lower-cases to "i̇"), and a capital sigma that ends a word lower-cases to
// "ς". Invalid bytes come out as U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view s);
[[nodiscard]] std::string to_upper(std::string_view s);

// ASCII letters only: for names a protocol or the system defines as ASCII
// without case (header names, hosts, tool names); every other byte is kept.
[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string ascii_lower(std::string_view s);
[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b);

// The value of one hexadecimal digit in either case, or -1 for any other byte.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zuv::text
