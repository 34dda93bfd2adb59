/*
 * Gives the single state.json handle that all callers share, and appends analysis events to a
 * cache's history, trimming the history to the newest kHistoryLimit records.
 */
#include "ai/cache.h"

#include "core/fingerprint.h"

namespace zuv::ai {

core::StateFile<OptimizationCache>& cache_file() {
  static core::StateFile<OptimizationCache> file(&core::app_data_dir, "state.json");
  return file;
}

void push_history(OptimizationCache& cache, std::string_view acp, bool used_cache,
                  std::uint32_t response_time_ms) {
  cache.history.push_back(HistoryRecord{core::now_unix_secs(), core::fingerprint_hash(acp),
                                        used_cache, response_time_ms});
  // With 51 records after a push, the oldest one is erased.
  if (cache.history.size() > kHistoryLimit) {
    cache.history.erase(cache.history.begin(),
                        cache.history.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
  }
}

}  // namespace zuv::ai
