#include "safety/script_text.h"

#include "common/fill.h"
#include "core/utc_date.h"
#include "safety/texts.h"

namespace zuv::safety {

std::string_view power_plan_guid(std::string_view governor) {
  if (governor == "powersave") return texts::kPowerSaverGuid;
  if (governor == "high-performance") return texts::kHighPerformanceGuid;
  if (governor == "ultimate-performance") return texts::kUltimateGuid;
  return texts::kBalancedGuid;
}

std::string rollback_script_text(std::uint64_t now, const inspect::SystemScan& before) {
  // dirty_ratio 5 is the scan's mark that acknowledgements were already
  // immediate, so the change cannot have switched Nagle off.
  const std::string_view nagle =
      before.dirty_ratio == 5 ? texts::kNagleUnchanged : texts::kNagleRestore;
  const std::string_view guid = power_plan_guid(before.cpu_governor);
  return fill(texts::kRollbackScript, {core::utc_date_time_text(now), guid, guid, nagle});
}

}  // namespace zuv::safety
