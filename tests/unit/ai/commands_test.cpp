#include "ai/commands.h"

#include <gtest/gtest.h>

#include "ai/cache.h"
#include "ai/gateway.h"
#include "common/fill.h"
#include "support/app_folder_test.h"
#include "support/command_call.h"
#include "support/sample_scan.h"
#include "support/test_env.h"

namespace zuv::ai {
namespace {

namespace fs = std::filesystem;
using test::call;

using Commands = test::AppFolderTest;

// --- cache statistics -------------------------------------------------------

TEST_F(Commands, CacheStatisticsWithoutAFileAreTheDefaults) {
  const std::string defaults =
      R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
      R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
  EXPECT_EQ(call("get_cache_stats"), defaults);
  test::write_file(ai::cache_file().path(), R"({"version":"1.0","hardware_id":"h","hit_count":3})");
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

// --- analysis and script generation: bad input ------------------------------

struct BadInput {
  dispatch::Body body;
  std::string command;
  std::string args;
  std::string error;
};

TEST_F(Commands, BadInputGetsItsTextAndNeitherAsksNorCounts) {
  const std::string scan = json::write_compact(json::write_compact(test::sample_scan()));
  const std::string missing =
      "invalid args `{}` for command `{}`: command {} missing required key {}";
  const auto missing_key = [&](const std::string& key, const std::string& command) {
    return fill(missing, {key, command, command, key});
  };
  const std::vector<BadInput> rows = {
      {analyze_system, "analyze_system", "{}", missing_key("scanJson", "analyze_system")},
      {analyze_system, "analyze_system", R"({"scanJson":"{}"})",
       "Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"},
      {generate_script, "generate_script", R"({"scanJson":)" + scan + "}",
       missing_key("optimizationsJson", "generate_script")},
      {generate_script, "generate_script", R"({"optimizationsJson":"[]"})",
       missing_key("scanJson", "generate_script")},
      // The scan is read first.
      {generate_script, "generate_script", R"({"optimizationsJson":"{}","scanJson":"[]"})",
       "Scan JSON inválido: invalid length 0, expected struct SystemScan with 33 elements at line "
       "1 column 2"},
      {generate_script, "generate_script", R"({"optimizationsJson":"{}","scanJson":)" + scan + "}",
       "optimizations_json inválido: invalid type: map, expected a sequence at line 1 column 0"},
      {generate_script, "generate_script",
       R"({"optimizationsJson":"[] []","scanJson":)" + scan + "}",
       "optimizations_json inválido: trailing characters at line 1 column 4"},
  };
  for (const BadInput& row : rows) {
    SCOPED_TRACE(row.args);
    auto args = json::parse_value(row.args);
    ASSERT_TRUE(args) << args.error();
    const dispatch::Answer answer = row.body(dispatch::Args(row.command, *args));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error(), row.error);
    // Nothing was counted against the budget, so no model request was made.
    EXPECT_FALSE(fs::exists(budget_file().path()));
    EXPECT_FALSE(fs::exists(cache_file().path()));
  }
}

}  // namespace
}  // namespace zuv::ai
