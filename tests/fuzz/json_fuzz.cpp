// Any text the reader accepts survives both writers: what the compact and the
// pretty writer make of the value reads back as the same value, and writing
// that again gives the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json/json.h"

using zuv::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zuv::json::parse_value(text);
  if (!value) {
    require(!value.error().empty(), "a refused text has a message");
    return 0;
  }
  const std::string compact = zuv::json::write_compact(*value);
  auto again = zuv::json::parse_value(compact);
  require(again.has_value(), "compact text reads back");
  require(*again == *value, "compact text reads back as the same value");
  require(zuv::json::write_compact(*again) == compact, "compact text is stable");

  const std::string pretty = zuv::json::write_pretty(*value);
  auto pretty_again = zuv::json::parse_value(pretty);
  require(pretty_again.has_value(), "pretty text reads back");
  require(*pretty_again == *value, "pretty text reads back as the same value");
  require(zuv::json::write_pretty(*pretty_again) == pretty, "pretty text is stable");
  return 0;
}
