#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::app {

// Runs one PowerShell command line hidden, without profile and without
// prompts, and answers its standard output decoded as UTF-8 (invalid bytes
// become U+FFFD) and trimmed of white space. Answers nothing when PowerShell
// cannot start, the wait fails, the output is empty, or the run takes longer
// than `limit_secs` whole seconds (the process is then ended). The exit status
// does not matter; standard error is discarded.
[[nodiscard]] std::optional<std::string> run_powershell(const std::string& script,
                                                        std::uint64_t limit_secs);

// Doubles every character PowerShell reads as a single quote (the apostrophe
// and U+2018..U+201B), so the text can stand between single quotes.
[[nodiscard]] std::string escape_ps_single_quotes(std::string_view text);

// Whole seconds since 1970-01-01 UTC from the precise system clock; 0 for a
// clock set before 1970.
[[nodiscard]] std::uint64_t now_unix_secs();

// The 16 lower-case hex digits of SipHash-1-3 (both keys 0) over the text's
// bytes followed by one 0xFF byte. Stored in files: must never change.
[[nodiscard]] std::string fingerprint_hash(std::string_view text);

}  // namespace zuv::app
