/*
 * Declares the layout of state.json: one cached analysis, a bounded history of analysis events,
 * hit and miss counters, a hardware label and the user's pinned parameters. Each struct has a
 * json_record that names its members for reading and writing the file. cache_file gives the shared
 * handle, and push_history keeps the history within bounds.
 */
#pragma once

// state.json: the analysis cache and the history of analyses.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state_file.h"
#include "json/json.h"

namespace zuv::ai {

// The cached analysis.
struct CacheEntry {
  // Unix seconds at which the answer was stored; cache_answers measures the answer's age from this
  // value.
  std::uint64_t timestamp = 0;
  // The full fingerprint line produced by config_fingerprint.
  std::string acp;
  // The fingerprint's hash; the cache answers only when a new scan hashes to the same value.
  std::string acp_hash;
  std::string analysis_json;
  // How long the model took, in milliseconds.
  std::uint32_t response_time_ms = 0;

  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

constexpr auto json_record(json::Tag<CacheEntry>) {
  return json::record<CacheEntry>("CacheEntry", json::field("timestamp", &CacheEntry::timestamp),
                                  json::field("acp", &CacheEntry::acp),
                                  json::field("acp_hash", &CacheEntry::acp_hash),
                                  json::field("analysis_json", &CacheEntry::analysis_json),
                                  json::field("response_time_ms", &CacheEntry::response_time_ms));
}

// One analysis event.
struct HistoryRecord {
  // Unix seconds of the event.
  std::uint64_t timestamp = 0;
  // Only the hash of the fingerprint is kept here, not the line itself.
  std::string acp_hash;
  bool used_cache = false;
  // Zero for events answered from the cache.
  std::uint32_t response_time_ms = 0;

  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

constexpr auto json_record(json::Tag<HistoryRecord>) {
  return json::record<HistoryRecord>(
      "HistoryRecord", json::field("timestamp", &HistoryRecord::timestamp),
      json::field("acp_hash", &HistoryRecord::acp_hash),
      json::field("used_cache", &HistoryRecord::used_cache),
      json::field("response_time_ms", &HistoryRecord::response_time_ms));
}

// state.json: the analysis cache.
struct OptimizationCache {
  std::string version = "1.0";  // carried unchanged
  // Cores and megabytes of the last scan the model analysed, for example "8cores_16000MB".
  std::string hardware_id;
  std::optional<CacheEntry> last_analysis;
  std::vector<HistoryRecord> history;  // oldest first, at most kHistoryLimit
  // Raised once for each analysis answered from the cache.
  std::uint32_t hit_count = 0;
  // Raised once for each successful model answer; failed calls do not count.
  std::uint32_t miss_count = 0;
  // Parameter names mapped to values; pinned_section writes them into the prompt. Unlike the
  // members above, it is declared with field_or_default in the record below.
  std::map<std::string, std::string> pinned_params;

  friend bool operator==(const OptimizationCache&, const OptimizationCache&) = default;
};

constexpr auto json_record(json::Tag<OptimizationCache>) {
  return json::record<OptimizationCache>(
      "OptimizationCache", json::field("version", &OptimizationCache::version),
      json::field("hardware_id", &OptimizationCache::hardware_id),
      json::field("last_analysis", &OptimizationCache::last_analysis),
      json::field("history", &OptimizationCache::history),
      json::field("hit_count", &OptimizationCache::hit_count),
      json::field("miss_count", &OptimizationCache::miss_count),
      json::field_or_default("pinned_params", &OptimizationCache::pinned_params));
}

// A history longer than this loses its oldest records on the next push.
inline constexpr std::size_t kHistoryLimit = 50;

// state.json in the application folder.
[[nodiscard]] core::StateFile<OptimizationCache>& cache_file();

// Appends one analysis event stamped now, keeping the kHistoryLimit newest.
void push_history(OptimizationCache& cache, std::string_view acp, bool used_cache,
                  std::uint32_t response_time_ms);

}  // namespace zuv::ai
