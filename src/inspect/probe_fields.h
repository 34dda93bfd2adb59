#pragma once

// Reading the output of the system's PowerShell probes: pure text rules, the
// same on every build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/system_scan.h"

namespace zuv::inspect {

// The value of a probe field taken as a number: an optional "+" and one or
// more ASCII digits (leading zeros allowed), at most 4294967295. Nothing for
// anything else, including a "-" sign or inner white space.
[[nodiscard]] std::optional<std::uint32_t> probe_u32(std::string_view field);

// A decimal floating-point number (as a 32-bit float) filling the whole text;
// nothing when it is not one.
[[nodiscard]] std::optional<float> probe_decimal(std::string_view field);

// The first line of `output` holding a "|" (lines end at "\n", a "\r" before
// it dropped), or the empty text when none does.
[[nodiscard]] std::string_view probe_line(std::string_view output);

// `line` split at every "|", each piece trimmed of white space, padded with
// empty fields to `count` and cut after it.
[[nodiscard]] std::vector<std::string> probe_fields(std::string_view line, std::size_t count);

// The scan's name for a power scheme GUID (lower case); "balanced" for an
// unknown GUID or none.
[[nodiscard]] std::string governor_for_scheme(const std::optional<std::string>& guid);

// The values the OS calls give the scan.
struct SystemFacts {
  std::uint64_t logical_processors = 0;
  std::optional<std::string> power_scheme_guid;
  std::optional<std::uint64_t> mem_total_bytes;      // nothing when the call failed
  std::optional<std::uint64_t> mem_available_bytes;  // nothing when the call failed
  std::optional<std::uint8_t> ac_line_status;        // nothing when the call failed
};

// The whole record from the OS facts and the two probes' outputs (nothing for
// a probe that failed, timed out or printed nothing).
[[nodiscard]] SystemScan build_system_scan(const SystemFacts& facts,
                                           const std::optional<std::string>& scan_probe_output,
                                           const std::optional<std::string>& thermal_output);

}  // namespace zuv::inspect
