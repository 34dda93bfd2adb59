#include "safety/script_text.h"

#include "common/fill.h"
#include "core/utc_date.h"
#include "safety/texts.h"
#include "text/text.h"

namespace zuv::safety {

std::string strip_script_fence(std::string_view text) {
  constexpr std::string_view kFence = "```";
  const std::string_view trimmed = text::trim(text);
  const std::size_t open = trimmed.find(kFence);
  if (open == std::string_view::npos) return std::string(trimmed);
  const std::size_t feed = trimmed.find('\n', open);
  if (feed == std::string_view::npos) return std::string(trimmed);
  const std::string_view body = trimmed.substr(feed + 1);
  const std::size_t close = body.rfind(kFence);
  if (close == std::string_view::npos) return std::string(trimmed);
  return std::string(text::trim(body.substr(0, close)));
}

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
