#include "inspect/live_metrics.h"

#include <system_error>
#include <vector>

#include "core/process.h"
#include "inspect/probe_fields.h"
#include "inspect/texts.h"
#include "platform/clock.h"

namespace zuv::inspect {
namespace {

constexpr std::uint64_t kProbeLimitSecs = 3;
constexpr std::size_t kFieldCount = 7;

// Split at every "|" without trimming: the output arrives trimmed as a whole.
std::vector<std::string_view> split_raw(std::string_view output) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t bar = output.find('|');
    fields.push_back(output.substr(0, bar));
    if (bar == std::string_view::npos) break;
    output.remove_prefix(bar + 1);
  }
  fields.resize(kFieldCount);
  return fields;
}

}  // namespace

LiveMetrics parse_live_metrics(const std::optional<std::string>& output) {
  const std::vector<std::string_view> f = split_raw(output ? std::string_view(*output) : "");
  LiveMetrics metrics;
  metrics.governor = f[0] == "0" ? "balanced" : std::string(f[0]);
  metrics.hugepages = "n/a";
  metrics.mem_free_mb = probe_u32(f[4]).value_or(0);
  metrics.mem_total_mb = probe_u32(f[5]).value_or(0);
  metrics.load_1 = probe_decimal(f[6]).value_or(0.0F);
  metrics.cpu_freq_mhz = probe_u32(f[1]).value_or(0);
  metrics.cpu_max_mhz = probe_u32(f[2]).value_or(0);
  metrics.cpu_avg_freq_mhz = probe_u32(f[1]).value_or(0);
  metrics.cpu_cores = probe_u32(f[3]).value_or(1);
  return metrics;
}

LiveMetrics LiveMetricsCache::get(const Probe& probe) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  bool usable = true;
  try {
    lock.lock();
  } catch (const std::system_error&) {
    usable = false;
  }
  if (usable) {
    if (snapshot_) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(
          platform::clock().monotonic_now() - snapshot_->taken);
      if (age.count() <= 1) return snapshot_->metrics;
    }
    lock.unlock();
  }

  LiveMetrics fresh = probe();
  if (!usable) return fresh;
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return fresh;
  }
  snapshot_ = Snapshot{platform::clock().monotonic_now(), fresh};
  return fresh;
}

LiveMetrics live_metrics() {
  static LiveMetricsCache cache;
  return cache.get([] {
    return parse_live_metrics(
        core::run_powershell(std::string(texts::kLiveMetricsProbeScript), kProbeLimitSecs));
  });
}

}  // namespace zuv::inspect
