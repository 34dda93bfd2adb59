#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "text/unicode_tables.h"

namespace zuv::text {
namespace {

constexpr char32_t kCapitalSigma = U'\u03A3';
constexpr char32_t kSmallSigma = U'\u03C3';
constexpr char32_t kFinalSigma = U'\u03C2';

[[nodiscard]] bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

[[nodiscard]] bool in_ranges(std::span<const detail::CodePointRange> ranges, char32_t c) {
  // First range that starts after c; the one before it is the only candidate.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), c,
      [](char32_t value, const detail::CodePointRange& range) { return value < range.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

[[nodiscard]] bool is_cased(char32_t c) { return in_ranges(detail::kCased, c); }
[[nodiscard]] bool is_case_ignorable(char32_t c) { return in_ranges(detail::kCaseIgnorable, c); }

// Decodes for the case mappings, where a malformed sequence stands for U+FFFD.
[[nodiscard]] Utf8Char decode_or_replace(std::string_view bytes) {
  Utf8Char ch = decode_utf8_char(bytes);
  if (!ch.valid) {
    ch.code_point = kReplacementCharacter;
  }
  return ch;
}

void append_case_mapped(std::string& out, char32_t c,
                        std::span<const detail::CaseExpansion> expansions,
                        std::span<const detail::CaseRow> rows) {
  const auto expansion = std::lower_bound(
      expansions.begin(), expansions.end(), c,
      [](const detail::CaseExpansion& e, char32_t value) { return e.code_point < value; });
  if (expansion != expansions.end() && expansion->code_point == c) {
    for (const char32_t mapped : expansion->mapped) {
      if (mapped != 0) {
        append_utf8(out, mapped);
      }
    }
    return;
  }
  const auto after = std::upper_bound(
      rows.begin(), rows.end(), c,
      [](char32_t value, const detail::CaseRow& row) { return value < row.first; });
  if (after != rows.begin()) {
    const detail::CaseRow& row = *std::prev(after);
    const char32_t offset = c - row.first;
    if (offset % row.stride == 0 && offset / row.stride < row.count) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + row.delta));
      return;
    }
  }
  append_utf8(out, c);
}

// Whether the first character of `rest` that is not case-ignorable exists and is cased.
[[nodiscard]] bool cased_letter_follows(std::string_view rest) {
  while (!rest.empty()) {
    const Utf8Char ch = decode_or_replace(rest);
    if (!is_case_ignorable(ch.code_point)) {
      return is_cased(ch.code_point);
    }
    rest.remove_prefix(ch.size);
  }
  return false;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view bytes) {
  if (bytes.empty()) {
    return {kReplacementCharacter, 0, false};
  }
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  std::size_t continuations = 0;
  char32_t code_point = 0;
  // The allowed range of the second byte excludes overlong forms, surrogates and values
  // above U+10FFFF, so the sequence is rejected at the first byte that proves it bad.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i <= continuations; ++i) {
    if (i >= bytes.size()) {
      return {kReplacementCharacter, i, false};
    }
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < low || byte > high) {
      return {kReplacementCharacter, i, false};
    }
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, continuations + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = kReplacementCharacter;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Char ch = decode_utf8_char(bytes);
    if (!ch.valid) {
      return false;
    }
    bytes.remove_prefix(ch.size);
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Char ch = decode_utf8_char(bytes);
    if (ch.valid) {
      out.append(bytes.substr(0, ch.size));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    bytes.remove_prefix(ch.size);
  }
  return out;
}

std::string_view cut_at_char_boundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) {
    return s;
  }
  std::size_t end = max_bytes;
  // A character has at most three continuation bytes; stopping there keeps a run of stray
  // continuation bytes in malformed input from eating the whole prefix.
  for (int step = 0; step < 3 && end > 0 && is_continuation(s[end]); ++step) {
    --end;
  }
  return s.substr(0, end);
}

bool is_white_space(char32_t c) { return in_ranges(detail::kWhiteSpace, c); }

bool is_alphanumeric(char32_t c) { return in_ranges(detail::kAlphanumeric, c); }

std::string_view trim_start(std::string_view s) {
  while (!s.empty()) {
    const Utf8Char ch = decode_utf8_char(s);
    if (!ch.valid || !is_white_space(ch.code_point)) {
      break;
    }
    s.remove_prefix(ch.size);
  }
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(s[start])) {
      --start;
    }
    const std::string_view last = s.substr(start);
    const Utf8Char ch = decode_utf8_char(last);
    if (!ch.valid || ch.size != last.size() || !is_white_space(ch.code_point)) {
      break;
    }
    s.remove_suffix(last.size());
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Whether the nearest earlier character that is not case-ignorable is cased: the first
  // half of the test for a word-final sigma.
  bool after_cased = false;
  for (std::string_view rest = s; !rest.empty();) {
    const Utf8Char ch = decode_or_replace(rest);
    rest.remove_prefix(ch.size);
    if (ch.code_point == kCapitalSigma) {
      const bool word_final = after_cased && !cased_letter_follows(rest);
      append_utf8(out, word_final ? kFinalSigma : kSmallSigma);
    } else if (ch.code_point >= 'A' && ch.code_point <= 'Z') {
      out.push_back(static_cast<char>(ch.code_point - 'A' + 'a'));
    } else if (ch.code_point < 0x80) {
      out.push_back(static_cast<char>(ch.code_point));
    } else {
      append_case_mapped(out, ch.code_point, detail::kLowerExpansions, detail::kLowerRows);
    }
    if (!is_case_ignorable(ch.code_point)) {
      after_cased = is_cased(ch.code_point);
    }
  }
  return out;
}

std::string to_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view rest = s; !rest.empty();) {
    const Utf8Char ch = decode_or_replace(rest);
    rest.remove_prefix(ch.size);
    if (ch.code_point >= 'a' && ch.code_point <= 'z') {
      out.push_back(static_cast<char>(ch.code_point - 'a' + 'A'));
    } else if (ch.code_point < 0x80) {
      out.push_back(static_cast<char>(ch.code_point));
    } else {
      append_case_mapped(out, ch.code_point, detail::kUpperExpansions, detail::kUpperRows);
    }
  }
  return out;
}

}  // namespace zuv::text
