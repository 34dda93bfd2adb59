#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ai/analysis.h"
#include "ai/prompts.h"
#include "fixture.h"

namespace zuv::ai {
namespace {

using test_fixture::desktop_scan;
using test_fixture::golden;

TEST(ProfilePrompt, MatchesTheFourNamedIdsExactlyAndOtherwiseIsBalanced) {
  const std::vector<std::tuple<std::string, std::string_view, std::size_t>> cases = {
      {"gaming", prompts::kProfileGaming, 215},     {"streaming", prompts::kProfileStreaming, 223},
      {"dev", prompts::kProfileDev, 196},           {"server", prompts::kProfileServer, 190},
      {"balanced", prompts::kProfileBalanced, 108}, {"Gaming", prompts::kProfileBalanced, 108},
      {"", prompts::kProfileBalanced, 108},         {"gaming ", prompts::kProfileBalanced, 108},
  };
  for (const auto& [id, text, bytes] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(profile_prompt(id), text);
    EXPECT_EQ(profile_prompt(id).size(), bytes);
  }
}

TEST(FixedTexts, AreTheirGoldenBytes) {
  EXPECT_EQ(prompts::kPinnedHeader, test_fixture::golden("pinned_header.txt"));
  EXPECT_EQ(prompts::kAnalysisAnswerSkeleton, test_fixture::golden("analysis_answer_skeleton.txt"));
  // One "key<TAB>label" line per pinned parameter, in the table's order.
  std::string labels;
  for (const auto& [key, label] : prompts::kPinnedParamLabels) {
    labels += std::string(key) + "\t" + std::string(label) + "\n";
  }
  EXPECT_EQ(labels, test_fixture::golden("pinned_param_labels.txt"));
}

TEST(ConfigFingerprint, IsTheThirteenValuesOnOneLine) {
  EXPECT_EQ(config_fingerprint(desktop_scan()),
            "CPU:GOV=BALANCED|CPU:CORES=8|CPU:FREQ=800-4700|MEM:SWP=60|MEM:DIRTY=20|"
            "MEM:BGDIRTY=10|IO:SCHED=SAMSUNG SSD 970 EVO PLUS 1TB|IO:NRREQ=32|SYS:HUGE=DISABLED|"
            "SYS:NUMA=0|SYS:IRQ=1|AUD:SRV=AUDIOSRV");
}

TEST(ConfigFingerprint, IgnoresCaseOnlyWhereItUpperCases) {
  const std::string base = config_fingerprint(desktop_scan());
  struct Change {
    std::string name;
    void (*apply)(inspect::SystemScan&);
    bool same;
  };
  const std::vector<Change> cases = {
      {"governor case", [](inspect::SystemScan& s) { s.cpu_governor = "BaLaNcEd"; }, true},
      {"scheduler case",
       [](inspect::SystemScan& s) { s.disk_scheduler = "samsung ssd 970 evo plus 1tb"; }, true},
      {"hugepages case", [](inspect::SystemScan& s) { s.hugepages = "Disabled"; }, true},
      {"audio case", [](inspect::SystemScan& s) { s.audio_server = "audiosrv"; }, true},
      {"temperature", [](inspect::SystemScan& s) { s.cpu_temp_celsius = 90.0F; }, true},
      {"free memory", [](inspect::SystemScan& s) { s.mem_available_mb = 1; }, true},
      {"cpu model", [](inspect::SystemScan& s) { s.cpu_model = "other"; }, true},
      {"queue depth case", [](inspect::SystemScan& s) { s.nvme_queue_depth = "32a"; }, false},
      {"numa case", [](inspect::SystemScan& s) { s.numa_balancing = "O"; }, false},
      {"irqbalance", [](inspect::SystemScan& s) { s.irqbalance_active = false; }, false},
      {"swappiness", [](inspect::SystemScan& s) { s.swappiness = 61; }, false},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.name);
    inspect::SystemScan scan = desktop_scan();
    c.apply(scan);
    EXPECT_EQ(config_fingerprint(scan) == base, c.same) << config_fingerprint(scan);
  }
  // Full Unicode upper-casing: "ß" becomes "SS".
  inspect::SystemScan german = desktop_scan();
  german.cpu_governor = "straße";
  EXPECT_NE(config_fingerprint(german).find("CPU:GOV=STRASSE|"), std::string::npos);
}

TEST(CacheAnswers, WithinSevenDaysForTheSameHash) {
  OptimizationCache cache;
  const std::uint64_t now = 1'797'336'000;
  EXPECT_FALSE(cache_answers(cache, "h", now));
  const std::vector<std::tuple<std::uint64_t, std::string, bool>> cases = {
      {now, "h", true},          {now - 604'800, "h", true}, {now - 604'801, "h", false},
      {now + 86'400, "h", true},  // a future stamp counts as age 0
      {now, "H", false},         {now, "h ", false},
  };
  for (const auto& [stamp, hash, answers] : cases) {
    SCOPED_TRACE(stamp);
    cache.last_analysis = CacheEntry{stamp, "acp", "h", "{}", 5};
    EXPECT_EQ(cache_answers(cache, hash, now), answers);
  }
}

TEST(FixedDecimals, RoundsTheBinaryValueTiesToEven) {
  const std::vector<std::tuple<double, int, std::string>> cases = {
      {0.0, 0, "0"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {2.5000001, 0, "3"},
      {123456.7, 0, "123457"},
      {1e21, 0, "1000000000000000000000"},
      {0.0, 1, "0.0"},
      {0.05, 1, "0.1"},
      {0.25, 1, "0.2"},
      {-3.25, 1, "-3.2"},
  };
  for (const auto& [value, decimals, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fixed_decimals(value, decimals), text);
  }
  // A float is printed from its own value: 45.35f lies just below 45.35.
  EXPECT_EQ(fixed_decimals(45.35F, 1), "45.3");
  EXPECT_EQ(fixed_decimals(52.7F, 1), "52.7");
  EXPECT_EQ(fixed_decimals(0.0F, 1), "0.0");
}

TEST(ReadBenchmark, TakesOnlyAnObjectWithAllFiveMembersAndNumberRates) {
  const std::string full =
      R"({"cpu_events_per_sec":1.5,"ram_mb_per_sec":2,"disk_iops":3,"measured":true,"missing_tools":[]})";
  const std::vector<std::pair<std::string, bool>> cases = {
      {full, true},
      {" " + full + "\n", true},
      {R"({"cpu_events_per_sec":1,"ram_mb_per_sec":2,"disk_iops":3,"measured":false,"missing_tools":[],"x":1})",
       true},
      {R"({"cpu_events_per_sec":1,"ram_mb_per_sec":2,"disk_iops":3,"measured":true})", false},
      {R"({"cpu_events_per_sec":null,"ram_mb_per_sec":2,"disk_iops":3,"measured":true,"missing_tools":[]})",
       false},
      {R"([1,2,3,true,[]])", false},
      {full + " x", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_benchmark(text).has_value(), readable);
  }
}

TEST(HardwareLine, RoundsMemoryToTheNearestGigabyteHalfUp) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {16383, "16"}, {1536, "2"}, {1535, "1"}, {0, "0"}, {511, "0"}, {512, "1"}};
  for (const auto& [mb, gb] : cases) {
    SCOPED_TRACE(mb);
    inspect::SystemScan scan = desktop_scan();
    scan.mem_total_mb = mb;
    EXPECT_EQ(hardware_line(scan),
              "HARDWARE: Windows 10.0.22631, AMD Ryzen 7 5800X 8-Core "
              "Processor, GPU: NVIDIA GeForce RTX 3070, " +
                  gb + "GB RAM.");
  }
}

TEST(BenchmarkSection, OnlyForAMeasuredResult) {
  inspect::BenchmarkResult bench{123456.7, 18234.2, 45678.49, true, {}};
  EXPECT_TRUE(
      benchmark_section(bench, 8).starts_with("BENCHMARKS REALES MEDIDOS (micro-benchmarks nativos "
                                              "Zuv):\n- CPU: 123457 primos/s (8 hilos"));
  bench.measured = false;
  EXPECT_EQ(benchmark_section(bench, 8), "");
  EXPECT_EQ(benchmark_section(std::nullopt, 8), "");
}

TEST(PinnedSection, ListsKnownKeysInTheirOrderThenTheRest) {
  EXPECT_EQ(pinned_section({}), "");
  const std::string header(prompts::kPinnedHeader);
  EXPECT_EQ(pinned_section({{"vm.swappiness", "10"}, {"nvme_nr_requests", "1023"}}),
            header + "\n- NVMe nr_requests: 1023\n- vm.swappiness: 10\n\n");
  EXPECT_EQ(pinned_section({{"custom.b", "2"}, {"custom.a", "1"}}),
            header + "\n- custom.a: 1\n- custom.b: 2\n\n");
  EXPECT_EQ(
      pinned_section({{"kernel.sched_autogroup_enabled", "0"},
                      {"net.core.default_qdisc", "fq"},
                      {"zz", "x"},
                      {"net.ipv4.tcp_congestion_control", "bbr"}}),
      header +
          "\n- TCP congestion control: bbr\n- net qdisc: fq\n- sched_autogroup: 0\n- zz: x\n\n");
}

TEST(AnalysisPrompts, AreTheGoldenTextsByteForByte) {
  EXPECT_EQ(analysis_system_prompt(profile_prompt("gaming")), golden("analysis_system_gaming.txt"));
  const inspect::BenchmarkResult bench{123456.7, 18234.2, 45678.49, true, {}};
  const std::map<std::string, std::string> pinned = {
      {"vm.swappiness", "10"}, {"nvme_nr_requests", "1023"}, {"zz_custom", "on"}};
  EXPECT_EQ(analysis_user_prompt(desktop_scan(), profile_prompt("gaming"),
                                 benchmark_section(bench, 8), pinned_section(pinned)),
            golden("analysis_user_full.txt"));
  const std::string plain =
      analysis_user_prompt(desktop_scan(), profile_prompt("balanced"), "", pinned_section({}));
  EXPECT_EQ(plain, golden("analysis_user_plain.txt"));
  // Without the optional sections line 2 is the profile, a blank line and the
  // system line; line 19 starts with the guaranteed list.
  EXPECT_NE(plain.find(std::string(prompts::kProfileBalanced) + "\n\nSISTEMA OPERATIVO: Windows\n"),
            std::string::npos);
  EXPECT_NE(plain.find("\n\nYA SE APLICAN SIEMPRE"), std::string::npos);
}

TEST(AnalysisPrompts, PrintTheTemperatureWithOneDecimal) {
  inspect::SystemScan scan = desktop_scan();
  scan.cpu_temp_celsius = 0.0F;
  EXPECT_NE(
      analysis_user_prompt(scan, profile_prompt("dev"), "", "").find("- CPU temperatura: 0.0C\n"),
      std::string::npos);
}

}  // namespace
}  // namespace zuv::ai
