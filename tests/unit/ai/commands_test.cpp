#include "ai/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/cache.h"
#include "support/app_folder.h"
#include "support/command_call.h"
#include "support/test_env.h"

namespace zuv::ai {
namespace {

namespace fs = std::filesystem;
using test::call;

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Commands : public ::testing::Test {
 protected:
  test::ScopedAppFolder folder_;
};

// --- cache statistics -------------------------------------------------------

TEST_F(Commands, CacheStatisticsWithoutAFileAreTheDefaults) {
  const std::string defaults =
      R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
      R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
  EXPECT_EQ(call("get_cache_stats"), defaults);
  write_bytes(ai::cache_file().path(), R"({"version":"1.0","hardware_id":"h","hit_count":3})");
  EXPECT_EQ(call("get_cache_stats"), defaults);
  EXPECT_EQ(test::read_file(ai::cache_file().path()),
            R"({"version":"1.0","hardware_id":"h","hit_count":3})");
}

TEST_F(Commands, CacheStatisticsReportTheCache) {
  ai::OptimizationCache cache;
  cache.hardware_id = "8cores_16384MB";
  cache.hit_count = 3;
  cache.miss_count = 1;
  cache.last_analysis = ai::CacheEntry{1714557600, "cpu=8|ram=16", "ef09e0f4895a251d", "{}", 900};
  cache.pinned_params = {{"vm.swappiness", "10"}, {"nvme_scheduler", "mq-deadline"}};
  ASSERT_TRUE(ai::cache_file().save(cache));
  const std::string before = test::read_file(ai::cache_file().path());
  EXPECT_EQ(call("get_cache_stats"),
            R"({"hit_count":3,"miss_count":1,"hit_rate":0.75,"last_analysis_timestamp":1714557600,)"
            R"("hardware_id":"8cores_16384MB","last_acp":"cpu=8|ram=16",)"
            R"("pinned_params":{"nvme_scheduler":"mq-deadline","vm.swappiness":"10"}})");
  EXPECT_EQ(test::read_file(ai::cache_file().path()), before);
}

TEST_F(Commands, HitRateStaysARateNearTheCounterLimit) {
  ai::OptimizationCache cache;
  cache.hit_count = UINT32_MAX;
  cache.miss_count = UINT32_MAX;
  ASSERT_TRUE(ai::cache_file().save(cache));
  auto stats = call("get_cache_stats");
  ASSERT_TRUE(stats);
  EXPECT_NE(stats->find(R"("hit_rate":0.5,)"), std::string::npos) << *stats;
}

}  // namespace
}  // namespace zuv::ai
