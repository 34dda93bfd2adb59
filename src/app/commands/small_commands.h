#pragma once

// The twelve small commands of the window's thread: the transaction report,
// the session history, reboot scheduling, the report export, the cache
// statistics, the applied-state record, the rollback list and the community
// consent. Each loads what it needs and keeps nothing between calls.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace zuv::app {

// The answer of run_doctor.
struct DoctorReport {
  bool has_drift = false;
  std::string detail;
};

constexpr auto json_record(json::Tag<DoctorReport>) {
  return json::record<DoctorReport>("DoctorReport",
                                    json::field("has_drift", &DoctorReport::has_drift),
                                    json::field("detail", &DoctorReport::detail));
}

// The answer of get_cache_stats.
struct CacheStats {
  std::uint32_t hit_count = 0;
  std::uint32_t miss_count = 0;
  float hit_rate = 0.0F;
  std::optional<std::uint64_t> last_analysis_timestamp;
  std::string hardware_id;
  std::optional<std::string> last_acp;
  std::map<std::string, std::string> pinned_params;
};

constexpr auto json_record(json::Tag<CacheStats>) {
  return json::record<CacheStats>(
      "CacheStats", json::field("hit_count", &CacheStats::hit_count),
      json::field("miss_count", &CacheStats::miss_count),
      json::field("hit_rate", &CacheStats::hit_rate),
      json::field("last_analysis_timestamp", &CacheStats::last_analysis_timestamp),
      json::field("hardware_id", &CacheStats::hardware_id),
      json::field("last_acp", &CacheStats::last_acp),
      json::field("pinned_params", &CacheStats::pinned_params));
}

// The report of the last journalled transaction; never fails.
[[nodiscard]] dispatch::Answer run_doctor(const dispatch::Args& args);
// The stored sessions, newest first.
[[nodiscard]] dispatch::Answer get_sessions(const dispatch::Args& args);
// Appends `session`, keeping the newest kSessionLimit; null or the save's text.
[[nodiscard]] dispatch::Answer save_session(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer clear_sessions(const dispatch::Args& args);
// Sets the post-reboot start entry, then asks `shutdown` for a restart in 60
// seconds; a failing tool leaves the entry in place.
[[nodiscard]] dispatch::Answer reboot_system(const dispatch::Args& args);
// Removes the start entry, then asks `shutdown` to abort the restart.
[[nodiscard]] dispatch::Answer cancel_reboot(const dispatch::Args& args);
// Writes `content` to the bare file name `filename` in the profile folder and
// answers the file's full path.
[[nodiscard]] dispatch::Answer export_report(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer get_cache_stats(const dispatch::Args& args);
// Records the settings of `scanJson` in applied_state.json.
[[nodiscard]] dispatch::Answer save_applied_state(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer list_rollbacks(const dispatch::Args& args);
// true, false, or null while the user has not decided.
[[nodiscard]] dispatch::Answer get_corvel_opt_in(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer set_corvel_opt_in(const dispatch::Args& args);

inline constexpr std::size_t kSessionLimit = 20;

}  // namespace zuv::app
