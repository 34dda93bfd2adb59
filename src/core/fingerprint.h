#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::core {

// The 16 lower-case hex digits of SipHash-1-3 (both keys 0) over the text's
// bytes followed by one 0xFF byte. Stored in files: must never change.
[[nodiscard]] std::string fingerprint_hash(std::string_view text);

// Whole seconds since 1970-01-01 UTC from the precise system clock; 0 for a
// clock set before 1970.
[[nodiscard]] std::uint64_t now_unix_secs();

}  // namespace zuv::core
