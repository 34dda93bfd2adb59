#include "ai/commands.h"

#include "ai/cache.h"

namespace zuv::ai {

dispatch::Answer get_cache_stats(const dispatch::Args& /*args*/) {
  const OptimizationCache cache = cache_file().load();
  CacheStats stats;
  stats.hit_count = cache.hit_count;
  stats.miss_count = cache.miss_count;
  // Summed wide, so counters near the 32-bit limit still give a rate in [0, 1].
  const std::uint64_t total = std::uint64_t{cache.hit_count} + cache.miss_count;
  stats.hit_rate =
      total == 0 ? 0.0F : static_cast<float>(cache.hit_count) / static_cast<float>(total);
  if (cache.last_analysis) {
    stats.last_analysis_timestamp = cache.last_analysis->timestamp;
    stats.last_acp = cache.last_analysis->acp;
  }
  stats.hardware_id = cache.hardware_id;
  stats.pinned_params = cache.pinned_params;
  return dispatch::answer(stats);
}

}  // namespace zuv::ai
