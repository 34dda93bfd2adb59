#pragma once

// Optimisations that a restart undid: the settings recorded after an apply
// compared with a later scan, and the fixed script lines that put each back.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "inspect/system_scan.h"
#include "json/json.h"
#include "safety/applied_state.h"

namespace zuv::safety {

// One setting found changed. All four are texts; `expected` is the recorded
// value, `current` the scanned one.
struct LostOpt {
  std::string key;
  std::string label;
  std::string expected;
  std::string current;

  friend bool operator==(const LostOpt&, const LostOpt&) = default;
};

constexpr auto json_record(json::Tag<LostOpt>) {
  return json::record<LostOpt>(
      "LostOpt", json::field("key", &LostOpt::key), json::field("label", &LostOpt::label),
      json::field("expected", &LostOpt::expected), json::field("current", &LostOpt::current));
}

// The thirteen compared settings, in report order, whose recorded and scanned
// values differ as texts (decimal numbers, "true"/"false", texts as they are).
[[nodiscard]] std::vector<LostOpt> detect_lost_optimizations(const AppliedState& applied,
                                                             const inspect::SystemScan& scan);

// A JSON array of LostOpt (objects or four-text arrays), or
// "LostOpt JSON inválido: {reader's message}".
[[nodiscard]] Result<std::vector<LostOpt>> read_lost_opts(std::string_view lost_json);

// The script lines that put one setting back to `expected`; none for keys
// without a re-apply, or for a number setting whose value is not all digits.
[[nodiscard]] std::vector<std::string> reapply_lines(const LostOpt& lost);

// The whole re-apply script: two fixed lines, the lines of every entry in
// order, a closing line; joined by "\n" without a final one.
[[nodiscard]] std::string reapply_script(const std::vector<LostOpt>& lost);

}  // namespace zuv::safety
