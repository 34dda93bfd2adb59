#pragma once

// The commands of the analysis: the analysis itself, script generation and
// the cache statistics.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "command/command.h"
#include "json/json.h"

namespace zuv::ai {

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

// The counters and the last analysis of state.json; never fails.
[[nodiscard]] dispatch::Answer get_cache_stats(const dispatch::Args& args);

// analyze_system: scanJson, benchJson (optional), profile (optional).
[[nodiscard]] dispatch::Answer analyze_system(const dispatch::Args& args);

// generate_script: optimizationsJson, scanJson, profile (optional).
[[nodiscard]] dispatch::Answer generate_script(const dispatch::Args& args);

}  // namespace zuv::ai
