#include "ai/cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fingerprint.h"
#include "core/state_file.h"
#include "platform/clock.h"
#include "support/app_folder_test.h"
#include "support/fixed_clock.h"
#include "support/test_env.h"

namespace zuv::ai {
namespace {

namespace fs = std::filesystem;

using CacheFile = test::AppFolderTest;

TEST_F(CacheFile, LiesInTheApplicationFolder) {
  EXPECT_EQ(cache_file().path(), folder_.app_folder() / "state.json");
  EXPECT_FALSE(fs::exists(folder_.app_folder()));
}

TEST_F(CacheFile, CacheIsWrittenIndentedAndReadBack) {
  OptimizationCache cache;
  cache.hardware_id = "8cores_16384MB";
  cache.history.push_back({1700000000, "30406ea523c53def", true, 0});
  cache.hit_count = 3;
  cache.miss_count = 1;
  cache.pinned_params = {{"vm.swappiness", "10"}};
  ASSERT_TRUE(cache_file().save(cache));
  EXPECT_EQ(test::read_file(cache_file().path()),
            "{\n"
            "  \"version\": \"1.0\",\n"
            "  \"hardware_id\": \"8cores_16384MB\",\n"
            "  \"last_analysis\": null,\n"
            "  \"history\": [\n"
            "    {\n"
            "      \"timestamp\": 1700000000,\n"
            "      \"acp_hash\": \"30406ea523c53def\",\n"
            "      \"used_cache\": true,\n"
            "      \"response_time_ms\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"hit_count\": 3,\n"
            "  \"miss_count\": 1,\n"
            "  \"pinned_params\": {\n"
            "    \"vm.swappiness\": \"10\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(cache_file().load(), cache);
  EXPECT_FALSE(fs::exists(folder_.app_folder() / "state.tmp"));

  cache.last_analysis = CacheEntry{1700000001, "acp", "ef09e0f4895a251d", "{\"a\":1}", 1234};
  ASSERT_TRUE(cache_file().save(cache));
  EXPECT_EQ(cache_file().load(), cache);
}

TEST_F(CacheFile, CacheReadingRules) {
  OptimizationCache no_pins;
  no_pins.version = "2";
  no_pins.hardware_id = "h";
  no_pins.hit_count = 1;
  struct Case {
    const char* name;
    std::string text;
    OptimizationCache expected;
  };
  const std::vector<Case> cases = {
      {"without pinned_params",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":1,"miss_count":0})", no_pins},
      {"without last_analysis, null pins",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":1,"miss_count":0,)"
       R"("pinned_params":{}})",
       no_pins},
      {"array form without pinned_params", R"(["2","h",null,[],1,0])", no_pins},
      {"array form cut before the counters", R"(["2","h",null,[],1])", OptimizationCache{}},
      {"without history", R"({"version":"2","hardware_id":"h","hit_count":1,"miss_count":0})",
       OptimizationCache{}},
      {"counter too large",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":4294967296,"miss_count":0})",
       OptimizationCache{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(cache_file().path(), c.text);
    EXPECT_EQ(cache_file().load(), c.expected);
  }
}

TEST(PushHistory, KeepsTheFiftyNewestOldestFirst) {
  auto fixed = test::FixedClock::at_unix_secs(1714557600);
  platform::ScopedClock clock(fixed);
  OptimizationCache cache;
  for (std::uint32_t i = 0; i < 51; ++i) push_history(cache, "acp " + std::to_string(i), i % 2, i);
  ASSERT_EQ(cache.history.size(), 50U);
  EXPECT_EQ(cache.history.front(),
            (HistoryRecord{1714557600, core::fingerprint_hash("acp 1"), true, 1}));
  EXPECT_EQ(cache.history.back(),
            (HistoryRecord{1714557600, core::fingerprint_hash("acp 50"), false, 50}));
  // A history already over the limit (a file edited by hand) is cut back too.
  cache.history.resize(60, cache.history.back());
  push_history(cache, "", true, 0);
  ASSERT_EQ(cache.history.size(), 50U);
  EXPECT_EQ(cache.history.back().acp_hash, "30406ea523c53def");
}

}  // namespace
}  // namespace zuv::ai
