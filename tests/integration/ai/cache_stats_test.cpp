// The analysis cache's statistics over the bridge of a running `zuv --serve`,
// read from the cache file of its own application folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own ZuvProcess, and answer() turns the reply to one bridge call into the text
// that the expectations compare.
class CacheCommands : public ::testing::Test {
 protected:
  [[nodiscard]] std::string answer(const std::string& command,
                                   const std::string& args = "{}") const {
    return answered(zuv_.call(command, args));
  }

  ZuvProcess zuv_;
};

// --- cache statistics ---------------------------------------------------------

TEST_F(CacheCommands, CacheStatisticsReportTheCacheFile) {
  // What the statistics report when no usable cache file exists: zero counts, a hit rate of 0.0,
  // null timestamp and ACP, an empty hardware id and no pinned parameters.
  const std::string defaults =
      R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
      R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string stats;
  };
  // The hit rate is hits over hits plus misses: 3/(3+1) gives 0.75, and 0/(0+4) gives 0.0 rather
  // than a division fault. A file with a required key missing reports the same as having no file
  // at all.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, defaults},
      {"three hits and one miss",
       R"({"version":"1.0","hardware_id":"8cores_16384MB","last_analysis":{"timestamp":1714557600,)"
       R"("acp":"cpu=8|ram=16","acp_hash":"ef09e0f4895a251d","analysis_json":"{}",)"
       R"("response_time_ms":900},"history":[],"hit_count":3,"miss_count":1,)"
       R"("pinned_params":{"vm.swappiness":"10"}})",
       R"({"hit_count":3,"miss_count":1,"hit_rate":0.75,"last_analysis_timestamp":1714557600,)"
       R"("hardware_id":"8cores_16384MB","last_acp":"cpu=8|ram=16",)"
       R"("pinned_params":{"vm.swappiness":"10"}})"},
      {"no analysis yet",
       R"({"version":"1.0","hardware_id":"h","last_analysis":null,"history":[],"hit_count":0,)"
       R"("miss_count":4})",
       R"({"hit_count":0,"miss_count":4,"hit_rate":0.0,"last_analysis_timestamp":null,)"
       R"("hardware_id":"h","last_acp":null,"pinned_params":{}})"},
      {"a required key missing", R"({"version":"1.0","hardware_id":"h","hit_count":3})", defaults},
  };
  const fs::path state = zuv_.app_dir() / "state.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Each case starts from a clean folder. The error_code overload keeps the "no file" case from
    // throwing when there is nothing to remove.
    fs::remove(state, ec);
    if (c.file) test::write_file(state, *c.file);
    EXPECT_EQ(answer("get_cache_stats"), c.stats);
    // Reading the statistics never writes the cache.
    EXPECT_EQ(fs::exists(state), c.file.has_value());
    // The file must still be byte-for-byte what the case wrote.
    if (c.file) {
      EXPECT_EQ(read_file(state), *c.file);
    }
  }
}

}  // namespace
}  // namespace zuv::test
