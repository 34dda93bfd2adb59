#pragma once

// Script generation: the optimisation script (base commands the scan shows
// to be missing, then the model's lines) and, apart from it, the
// disk-maintenance script built from the maintenance items' own commands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "inspect/system_scan.h"
#include "json/json.h"

namespace zuv::ai {

struct GeneratedScripts {
  std::string script;
  std::optional<std::string> maintenance_script;

  friend bool operator==(const GeneratedScripts&, const GeneratedScripts&) = default;
};

constexpr auto json_record(json::Tag<GeneratedScripts>) {
  return json::record<GeneratedScripts>(
      "GeneratedScripts", json::field("script", &GeneratedScripts::script),
      json::field("maintenance_script", &GeneratedScripts::maintenance_script));
}

inline constexpr std::uint32_t kScriptMaxTokens = 2000;

// An item whose comando_preview optimises a volume or defragments a disk.
[[nodiscard]] bool is_maintenance_item(const json::Value& item);

// The maintenance script of the items, in order.
[[nodiscard]] std::string maintenance_script(const std::vector<const json::Value*>& items);

// The reply's lines without those that touch the platform clock setting
// (both "bcdedit" and "useplatformclock", in any case); CRLF becomes LF.
[[nodiscard]] std::string drop_bcdedit_platformclock_lines(std::string_view reply);

// The header lines and the base commands whose setting the scan shows is not
// yet in place, in their fixed order.
[[nodiscard]] std::vector<std::string_view> base_block(const inspect::SystemScan& scan);

// Compact JSON with every object's keys sorted by the bytes of their names.
[[nodiscard]] std::string sorted_compact(const json::Value& value);

// The model's texts: the system text for the machine and profile (absent:
// balanced), the user text with the remaining items and the scan as given.
[[nodiscard]] std::string script_system_prompt(const inspect::SystemScan& scan,
                                               const std::optional<std::string>& profile);
[[nodiscard]] std::string script_user_prompt(std::string_view items_json,
                                             std::string_view scan_json);

// The command's body.
[[nodiscard]] Result<GeneratedScripts> generate_scripts(std::string_view optimizations_json,
                                                        std::string_view scan_json,
                                                        const std::optional<std::string>& profile);

}  // namespace zuv::ai
