#pragma once

// Current machine figures for the page's live panel, served from a
// process-wide snapshot while it is young so the probe runs about once every
// two seconds however often the page asks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace zuv::inspect {

struct LiveMetrics {
  std::string governor;
  std::uint32_t swappiness = 0;
  std::uint32_t dirty_ratio = 0;
  std::uint32_t dirty_bg = 0;
  std::string hugepages;
  std::uint32_t mem_free_mb = 0;
  std::uint32_t mem_total_mb = 0;
  float load_1 = 0.0F;
  float load_5 = 0.0F;
  std::uint32_t nr_requests = 0;
  std::uint32_t cpu_freq_mhz = 0;
  std::uint32_t cpu_max_mhz = 0;
  float cpu_temp_celsius = 0.0F;
  std::uint32_t cpu_avg_freq_mhz = 0;
  std::uint32_t cpu_cores = 0;

  friend bool operator==(const LiveMetrics&, const LiveMetrics&) = default;
};

constexpr auto json_record(json::Tag<LiveMetrics>) {
  using L = LiveMetrics;
  return json::record<L>(
      "LiveMetrics", json::field("governor", &L::governor),
      json::field("swappiness", &L::swappiness), json::field("dirty_ratio", &L::dirty_ratio),
      json::field("dirty_bg", &L::dirty_bg), json::field("hugepages", &L::hugepages),
      json::field("mem_free_mb", &L::mem_free_mb), json::field("mem_total_mb", &L::mem_total_mb),
      json::field("load_1", &L::load_1), json::field("load_5", &L::load_5),
      json::field("nr_requests", &L::nr_requests), json::field("cpu_freq_mhz", &L::cpu_freq_mhz),
      json::field("cpu_max_mhz", &L::cpu_max_mhz),
      json::field("cpu_temp_celsius", &L::cpu_temp_celsius),
      json::field("cpu_avg_freq_mhz", &L::cpu_avg_freq_mhz),
      json::field("cpu_cores", &L::cpu_cores));
}

// The record from the probe's output (nothing when the probe failed): seven
// "|"-separated fields used as they stand, defaults for the unreadable ones.
[[nodiscard]] LiveMetrics parse_live_metrics(const std::optional<std::string>& output);

// A snapshot of the metrics and the monotonic moment they were taken. A call
// whose snapshot is at most one whole second old answers it; otherwise it
// probes without holding the lock and stores the new record stamped after the
// probe. Should the lock be unusable, every call probes and answers its own
// record.
class LiveMetricsCache {
 public:
  using Probe = std::function<LiveMetrics()>;

  [[nodiscard]] LiveMetrics get(const Probe& probe);

 private:
  struct Snapshot {
    std::chrono::steady_clock::time_point taken;
    LiveMetrics metrics;
  };
  std::mutex mutex_;
  std::optional<Snapshot> snapshot_;
};

// The process-wide metrics, probing LIVE_METRICS through PowerShell (3 s)
// when the snapshot has aged. Never fails.
[[nodiscard]] LiveMetrics live_metrics();

}  // namespace zuv::inspect
