// The PowerShell probes' output and the startup listing on any bytes: the
// field readers keep their shapes, the scan built from the output writes and
// reads back, and every listed startup entry comes from one line of the
// listing.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "inspect/probe_fields.h"
#include "inspect/startup.h"
#include "inspect/system_scan.h"
#include "platform/environment.h"
#include "text/text.h"

using zuv::fuzz::require;
namespace inspect = zuv::inspect;
namespace platform = zuv::platform;

namespace {

// The number's digits as probe_u32 must have read them: no sign, no leading zeros.
std::string canonical_digits(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  while (field.size() > 1 && field.front() == '0') field.remove_prefix(1);
  return std::string(field);
}

void check_fields(std::string_view output, std::size_t count) {
  const std::string_view line = inspect::probe_line(output);
  require(line.empty() || line.find('|') != std::string_view::npos, "a probe line has a '|'");
  require(line.find('\n') == std::string_view::npos, "a probe line is one line");
  require(line.empty() || output.find(line) != std::string_view::npos,
          "a probe line comes from the output");
  const auto fields = inspect::probe_fields(line, count);
  require(fields.size() == count, "as many fields as asked for");
  for (const std::string& field : fields) {
    require(field.find('|') == std::string::npos, "a field holds no '|'");
    require(zuv::text::trim(field) == field, "a field is trimmed");
    if (auto number = inspect::probe_u32(field)) {
      require(std::to_string(*number) == canonical_digits(field), "a number is its digits");
    }
    (void)inspect::probe_decimal(field);
  }
}

void check_scan(std::string_view output, std::string_view thermal, std::uint64_t processors) {
  inspect::SystemFacts facts;
  facts.logical_processors = processors;
  facts.mem_total_bytes = processors * 4096;
  facts.mem_available_bytes = processors * 1024;
  facts.ac_line_status = static_cast<std::uint8_t>(processors);
  const inspect::SystemScan scan =
      inspect::build_system_scan(facts, std::string(output), std::string(thermal));
  auto again = inspect::parse_scan_json(inspect::write_system_scan(scan));
  require(again.has_value() && *again == scan, "a built scan writes and reads back");
}

void check_startup(std::string_view output) {
  std::size_t lines = 0;
  for (char c : output) lines += c == '\n';
  lines += !output.empty() && !output.ends_with('\n');
  // An executable "exists" by the parity of its name's length: no disk read.
  const auto items = inspect::parse_startup_items(
      output, [](const std::string& path) { return path.size() % 2 == 0; });
  require(items.size() <= lines, "at most one entry per line");
  for (const inspect::StartupItem& item : items) {
    require(!item.name.empty(), "an entry has a name");
    require(item.id == item.location + "::" + item.name, "an entry's id is location::name");
    require(item.name.find('|') == std::string::npos && item.command.find('|') == std::string::npos,
            "name and command hold no '|'");
    require(output.find(item.name) != std::string_view::npos &&
                output.find(item.command) != std::string_view::npos,
            "name and command come from the listing");
    // The executable is looked for with its %NAME% references expanded.
    const auto executable = inspect::startup_executable(item.command);
    require(
        item.exists_on_disk ==
            (!executable || platform::expand_environment_references(*executable).size() % 2 == 0),
        "an entry exists when its executable is found");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 24);
  const std::uint64_t processors = in.ConsumeIntegral<std::uint16_t>();
  const std::string thermal = zuv::text::decode_utf8_lossy(in.ConsumeRandomLengthString(16));
  // The probes' output reaches the parsers as the PowerShell runner hands it
  // on: decoded to UTF-8, bytes that are none replaced.
  const std::string output =
      zuv::text::decode_utf8_lossy(in.ConsumeBytesAsString(in.remaining_bytes()));
  check_fields(output, count);
  check_scan(output, thermal, processors);
  check_startup(output);
  return 0;
}
