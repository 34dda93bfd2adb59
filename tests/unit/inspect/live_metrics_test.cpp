#include "inspect/live_metrics.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace zuv::inspect {
namespace {

using namespace std::chrono_literals;

TEST(LiveMetricsProbe, ReadsTheSevenFields) {
  const LiveMetrics m = parse_live_metrics("0|3000|3400|8|4096|16384|0.5");
  LiveMetrics expected;
  expected.governor = "balanced";
  expected.hugepages = "n/a";
  expected.cpu_freq_mhz = 3000;
  expected.cpu_avg_freq_mhz = 3000;
  expected.cpu_max_mhz = 3400;
  expected.cpu_cores = 8;
  expected.mem_free_mb = 4096;
  expected.mem_total_mb = 16384;
  expected.load_1 = 0.5F;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(
      json::write_compact(m),
      R"({"governor":"balanced","swappiness":0,"dirty_ratio":0,"dirty_bg":0,"hugepages":"n/a",)"
      R"("mem_free_mb":4096,"mem_total_mb":16384,"load_1":0.5,"load_5":0.0,"nr_requests":0,)"
      R"("cpu_freq_mhz":3000,"cpu_max_mhz":3400,"cpu_temp_celsius":0.0,"cpu_avg_freq_mhz":3000,)"
      R"("cpu_cores":8})");
}

TEST(LiveMetricsProbe, UnreadableFieldsTakeTheirDefaults) {
  struct Case {
    std::optional<std::string> output;
    std::string governor;
    std::uint32_t freq, max, cores, free_mb, total_mb;
    float load;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "", 0, 0, 1, 0, 0, 0.0F},
      {"high-performance|3000|3400|8", "high-performance", 3000, 3400, 8, 0, 0, 0.0F},
      {"powersave|30 00|+3400|eight|1|2|x", "powersave", 0, 3400, 1, 1, 2, 0.0F},
      // Fields are used as they stand: a padded one is not a number.
      {"balanced| 3000|3400 |8|1|2| 0.25", "balanced", 0, 0, 8, 1, 2, 0.0F},
      {"00|1|2|3|4|5|1.25|more", "00", 1, 2, 3, 4, 5, 1.25F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.value_or("<nothing>"));
    const LiveMetrics m = parse_live_metrics(c.output);
    EXPECT_EQ(m.governor, c.governor);
    EXPECT_EQ(m.cpu_freq_mhz, c.freq);
    EXPECT_EQ(m.cpu_avg_freq_mhz, c.freq);
    EXPECT_EQ(m.cpu_max_mhz, c.max);
    EXPECT_EQ(m.cpu_cores, c.cores);
    EXPECT_EQ(m.mem_free_mb, c.free_mb);
    EXPECT_EQ(m.mem_total_mb, c.total_mb);
    EXPECT_EQ(m.load_1, c.load);
    EXPECT_EQ(m.hugepages, "n/a");
  }
}

class SetClock final : public platform::Clock {
 public:
  std::int64_t utc_filetime_ticks() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic_now() const override { return now; }
  std::chrono::steady_clock::time_point now{1000s};
};

TEST(LiveMetricsSnapshot, ServesWhileAtMostOneWholeSecondOld) {
  SetClock clock;
  platform::ScopedClock scoped(clock);
  LiveMetricsCache cache;
  std::uint32_t probes = 0;
  const auto probe = [&] {
    ++probes;
    // The snapshot is stamped after the probe, which takes half a second here.
    clock.now += 500ms;
    LiveMetrics m;
    m.cpu_cores = probes;
    return m;
  };

  EXPECT_EQ(cache.get(probe).cpu_cores, 1U);  // the first call always probes
  const auto taken = clock.now;
  struct Step {
    std::chrono::milliseconds after_taken;
    std::uint32_t answer;
  };
  for (const Step& step :
       {Step{0ms, 1}, Step{1000ms, 1}, Step{1900ms, 1}, Step{1999ms, 1}, Step{2000ms, 2}}) {
    SCOPED_TRACE(step.after_taken.count());
    clock.now = taken + step.after_taken;
    EXPECT_EQ(cache.get(probe).cpu_cores, step.answer);
  }
  EXPECT_EQ(probes, 2U);
  // The second snapshot was stamped after its probe: 2.5 s after the first.
  clock.now = taken + 2500ms + 1999ms;
  EXPECT_EQ(cache.get(probe).cpu_cores, 2U);
  clock.now = taken + 2500ms + 2000ms;
  EXPECT_EQ(cache.get(probe).cpu_cores, 3U);
}

TEST(LiveMetricsSnapshot, AFailedProbeIsStoredLikeAnyOther) {
  SetClock clock;
  platform::ScopedClock scoped(clock);
  LiveMetricsCache cache;
  int probes = 0;
  const auto failing = [&] {
    ++probes;
    return parse_live_metrics(std::nullopt);
  };
  EXPECT_EQ(cache.get(failing).governor, "");
  clock.now += 1500ms;
  EXPECT_EQ(cache.get(failing).cpu_cores, 1U);
  EXPECT_EQ(probes, 1);
}

TEST(LiveMetricsSnapshot, TheLockIsNotHeldWhileProbing) {
  SetClock clock;
  platform::ScopedClock scoped(clock);
  LiveMetricsCache cache;
  LiveMetrics inner;
  const auto reentrant = [&] {
    // A second caller during the probe finds the snapshot free (and empty).
    inner = cache.get([] {
      LiveMetrics m;
      m.governor = "inner";
      return m;
    });
    LiveMetrics m;
    m.governor = "outer";
    return m;
  };
  EXPECT_EQ(cache.get(reentrant).governor, "outer");
  EXPECT_EQ(inner.governor, "inner");
  // The one that finished last left its record.
  EXPECT_EQ(cache.get(reentrant).governor, "outer");
}

}  // namespace
}  // namespace zuv::inspect
