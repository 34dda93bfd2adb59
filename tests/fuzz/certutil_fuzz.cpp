// certutil's output to a hash: an accepted output gives 64 lower-case hex
// digits, and a hash certutil prints (in any case, spaced in pairs, after
// any first line, before any further lines) is read back exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "safety/elevated_runner.h"

using zuv::fuzz::require;

namespace {

bool is_lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  auto hash = zuv::safety::hash_from_certutil_output(output);
  if (hash)
    require(hash->size() == 64 && is_lower_hex(*hash), "a hash is 64 lower-case hex digits");

  // The same bytes as the pieces of a well-formed report.
  constexpr std::string_view kDigits = "0123456789abcdefABCDEF";
  std::string expected;
  std::string printed;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = kDigits[(i < size ? data[i] : i) % kDigits.size()];
    expected.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    printed.push_back(c);
    if (i % 2 == 1 && i + 1 < 64) printed.push_back(' ');
  }
  std::string first_line(output.substr(0, output.find('\n')));
  const std::string report = first_line + "\r\n" + printed + "\r\n" + std::string(output);
  auto read = zuv::safety::hash_from_certutil_output(report);
  require(read.has_value() && *read == expected, "a printed hash is read back");
  return 0;
}
