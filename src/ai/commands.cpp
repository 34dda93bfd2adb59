/*
 * Adapts the analysis functions to the command dispatcher. Each handler reads its named arguments
 * and stops at the first argument error. It then calls run_analysis or generate_scripts and wraps
 * the result or the error as an answer. get_cache_stats summarises state.json.
 */
#include "ai/commands.h"

#include "ai/analysis.h"
#include "ai/cache.h"
#include "ai/script_generation.h"

namespace zuv::ai {

dispatch::Answer get_cache_stats(const dispatch::Args& /*args*/) {
  const OptimizationCache cache = cache_file().load();
  CacheStats stats;
  stats.hit_count = cache.hit_count;
  stats.miss_count = cache.miss_count;
  // Summed wide, so counters near the 32-bit limit still give a rate in [0, 1].
  const std::uint64_t total = std::uint64_t{cache.hit_count} + cache.miss_count;
  // 3 hits and 1 miss give 0.75; with no analyses the rate is 0 rather than a division by zero.
  stats.hit_rate =
      total == 0 ? 0.0F : static_cast<float>(cache.hit_count) / static_cast<float>(total);
  // Without a last analysis, the timestamp and the fingerprint stay empty in the answer.
  if (cache.last_analysis) {
    stats.last_analysis_timestamp = cache.last_analysis->timestamp;
    stats.last_acp = cache.last_analysis->acp;
  }
  stats.hardware_id = cache.hardware_id;
  stats.pinned_params = cache.pinned_params;
  return dispatch::answer(stats);
}

dispatch::Answer analyze_system(const dispatch::Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto bench_json = args.optional<std::string>("benchJson");
  if (!bench_json) return error(bench_json.error());
  auto profile = args.optional<std::string>("profile");
  if (!profile) return error(profile.error());
  // bench_json and profile are optionals at this point, so absent arguments reach run_analysis as
  // nothing.
  auto result = run_analysis(*scan_json, *bench_json, *profile);
  if (!result) return error(result.error());
  return dispatch::answer(*result);
}

dispatch::Answer generate_script(const dispatch::Args& args) {
  auto optimizations_json = args.required<std::string>("optimizationsJson");
  if (!optimizations_json) return error(optimizations_json.error());
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto profile = args.optional<std::string>("profile");
  if (!profile) return error(profile.error());
  auto scripts = generate_scripts(*optimizations_json, *scan_json, *profile);
  if (!scripts) return error(scripts.error());
  return dispatch::answer(*scripts);
}

}  // namespace zuv::ai
