#pragma once

// The analysis: the machine's configuration fingerprint, the seven-day
// answer cache in state.json, the prompts and the model request.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ai/cache.h"
#include "common/result.h"
#include "inspect/benchmark.h"
#include "inspect/system_scan.h"
#include "json/json.h"

namespace zuv::ai {

struct AnalysisResult {
  std::string analysis_json;
  bool from_cache = false;
  std::uint32_t response_time_ms = 0;

  friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

constexpr auto json_record(json::Tag<AnalysisResult>) {
  return json::record<AnalysisResult>(
      "AnalysisResult", json::field("analysis_json", &AnalysisResult::analysis_json),
      json::field("from_cache", &AnalysisResult::from_cache),
      json::field("response_time_ms", &AnalysisResult::response_time_ms));
}

// A cached answer is used while it is at most this old.
inline constexpr std::uint64_t kCacheMaxAgeSecs = 604'800;
inline constexpr std::uint32_t kAnalysisMaxTokens = 4000;

// The prompt text of a target profile; any id but the four named ones gives
// the balanced text.
[[nodiscard]] std::string_view profile_prompt(std::string_view id);

// The thirteen configuration values that key the cache, on one line.
[[nodiscard]] std::string config_fingerprint(const inspect::SystemScan& scan);

// Whether the cache's last analysis answers for this fingerprint hash now: it
// exists, its age (0 when it lies in the future) is at most seven days, and
// its hash is the same.
[[nodiscard]] bool cache_answers(const OptimizationCache& cache, std::string_view acp_hash,
                                 std::uint64_t now_secs);

// A number with exactly `decimals` digits after the point, correctly rounded
// from its binary value (ties to even), the same on every build.
[[nodiscard]] std::string fixed_decimals(double value, int decimals);
[[nodiscard]] std::string fixed_decimals(float value, int decimals);

// The readable benchmark result of the page's text: a JSON object with all
// five members and numbers for the rates; nothing otherwise.
[[nodiscard]] std::optional<inspect::BenchmarkResult> read_benchmark(std::string_view text);

[[nodiscard]] std::string hardware_line(const inspect::SystemScan& scan);
// "" unless a benchmark was read and measured something.
[[nodiscard]] std::string benchmark_section(const std::optional<inspect::BenchmarkResult>& bench,
                                            std::uint64_t cpu_cores);
// "" for no pins; else the header, the known keys in their fixed order, then
// the others, and a blank line.
[[nodiscard]] std::string pinned_section(const std::map<std::string, std::string>& pinned);

[[nodiscard]] std::string analysis_system_prompt(std::string_view profile_text);
[[nodiscard]] std::string analysis_user_prompt(const inspect::SystemScan& scan,
                                               std::string_view profile_text,
                                               std::string_view bench_section,
                                               std::string_view pinned);

// The analysis command's body: from the cache when it answers, else from the
// model. The cache is changed through update_cache after the model's answer,
// so values pinned meanwhile by another command survive.
[[nodiscard]] Result<AnalysisResult> run_analysis(std::string_view scan_json,
                                                  const std::optional<std::string>& bench_json,
                                                  const std::optional<std::string>& profile);

}  // namespace zuv::ai
