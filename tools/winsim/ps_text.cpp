#include "ps_text.h"

#include <cctype>
#include <limits>

namespace winsim {
namespace {

// Length of the single-quote character at `pos`, or 0.
std::size_t quote_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == '\'') return 1;
  // U+2018 to U+201B in UTF-8: E2 80 98..9B.
  if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xE2 &&
      static_cast<unsigned char>(text[pos + 1]) == 0x80) {
    unsigned char third = static_cast<unsigned char>(text[pos + 2]);
    if (third >= 0x98 && third <= 0x9B) return 3;
  }
  return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> read_single_quoted(std::string_view text, std::size_t& pos) {
  std::size_t open = quote_at(text, pos);
  if (open == 0) return std::nullopt;
  std::size_t i = pos + open;
  std::string value;
  while (i < text.size()) {
    std::size_t q = quote_at(text, i);
    if (q == 0) {
      value.push_back(text[i++]);
      continue;
    }
    std::size_t next = quote_at(text, i + q);
    if (next != 0) {
      value.append(text.substr(i, q));
      i += q + next;
      continue;
    }
    pos = i + q;
    return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_ps_integer(const std::string& text) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    std::string_view digits = t.substr(2);
    if (digits.size() > 16) return std::nullopt;
    for (char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(
                               std::isdigit(static_cast<unsigned char>(c))
                                   ? c - '0'
                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    std::int64_t signed_value = digits.size() <= 8
                                    ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value))
                                    : static_cast<std::int64_t>(value);
    return negative ? -signed_value : signed_value;
  }
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 10) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::optional<std::vector<Token>> tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '|') {
      tokens.push_back({Token::kPipe, "|"});
      ++i;
      continue;
    }
    if (quote_at(line, i) != 0) {
      auto literal = read_single_quoted(line, i);
      if (!literal) return std::nullopt;
      tokens.push_back({Token::kQuoted, *literal});
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != '|' && quote_at(line, i) == 0) ++i;
    tokens.push_back({Token::kWord, std::string(line.substr(start, i - start))});
  }
  return tokens;
}

std::string format_error(const ErrorRecord& record, const std::string& where,
                         std::string_view line) {
  std::string text = record.command + " : " + record.message + "\r\n";
  text += "At " + where + " char:1\r\n";
  text += "+ " + std::string(line) + "\r\n";
  text += "+ " + std::string(record.command.empty() ? 1 : record.command.size(), '~') + "\r\n";
  text += "    + CategoryInfo          : " + record.category + "\r\n";
  text += "    + FullyQualifiedErrorId : " + record.error_id + "\r\n";
  text += "\r\n";
  return text;
}

}  // namespace winsim
