// The scan as the page or a file hands it in: a scan that is read is written
// and read back as the same scan, and the written text is stable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "inspect/system_scan.h"

using zuv::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scan = zuv::inspect::parse_scan_json(text);
  if (!scan) {
    require(!scan.error().empty(), "a refused scan has a message");
    return 0;
  }
  const std::string written = zuv::inspect::write_system_scan(*scan);
  auto again = zuv::inspect::parse_scan_json(written);
  require(again.has_value(), "a written scan is read");
  require(*again == *scan, "a written scan reads back the same");
  require(zuv::inspect::write_system_scan(*again) == written, "a written scan is stable");
  return 0;
}
