#pragma once

// The pure text work of the execute pipeline: the code fence a model puts
// around a script, and the rollback script written before every run.

#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/system_scan.h"
#include "text/code_fence.h"

namespace zuv::safety {

// The script inside a Markdown code fence: the text between the line feed that
// ends the first "```" line and the last "```" after it, trimmed of Unicode
// white space. Without a complete fence, the whole text trimmed.
[[nodiscard]] inline std::string strip_script_fence(std::string_view text) {
  return text::strip_code_fence(text);
}

// The power plan a governor name stands for (exact, case-sensitive); any name
// but the three known ones is the Balanced plan.
[[nodiscard]] std::string_view power_plan_guid(std::string_view governor);

// The rollback script for the state in `before`, dated `now` (Unix seconds, UTC).
[[nodiscard]] std::string rollback_script_text(std::uint64_t now,
                                               const inspect::SystemScan& before);

}  // namespace zuv::safety
