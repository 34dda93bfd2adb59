#pragma once

// PowerShell's lexical rules, as far as the scripts that winsim runs need them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

// Reads a single-quoted literal starting at `pos` (any of PowerShell's five
// single-quote characters opens and closes it; two in a row stand for one)
// and moves `pos` past it. Nothing when no literal starts there or it is
// not closed.
[[nodiscard]] std::optional<std::string> read_single_quoted(std::string_view text,
                                                            std::size_t& pos);

// A PowerShell integer literal: decimal with an optional sign, or 0x hex. A
// hex literal of up to eight digits is a 32-bit number, so 0xffffffff is -1.
[[nodiscard]] std::optional<std::int64_t> parse_ps_integer(const std::string& text);

struct Token {
  enum Kind { kWord, kQuoted, kPipe };
  Kind kind;
  std::string text;
};

// Splits a command line into words, single-quoted literals and pipes.
// Nothing when a literal is not closed.
[[nodiscard]] std::optional<std::vector<Token>> tokenize(std::string_view line);

// The error record PowerShell prints for a failed command.
struct ErrorRecord {
  std::string command;  // the cmdlet or program name shown first
  std::string message;
  std::string category;  // e.g. "ObjectNotFound: (X:String) [Set-ItemProperty], ..."
  std::string error_id;  // FullyQualifiedErrorId
};
// `where` is "line:N" for a command line or "<script path>:N" for a file.
[[nodiscard]] std::string format_error(const ErrorRecord& record, const std::string& where,
                                       std::string_view line);

}  // namespace winsim
