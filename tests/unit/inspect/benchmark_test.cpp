#include "inspect/benchmark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/clock.h"
#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::inspect {
namespace {

using namespace std::chrono_literals;

constexpr BenchmarkWindows kShort{50ms, 50ms, 50ms};

TEST(DiskBlocks, FollowTheFixedXorshiftSequence) {
  DiskBlockSequence blocks;
  EXPECT_EQ(blocks.next(), 6989U);
  EXPECT_EQ(blocks.next(), 39995U);
  EXPECT_EQ(blocks.next(), 37827U);
  EXPECT_EQ(blocks.next(), 46116U);
  DiskBlockSequence again;
  EXPECT_EQ(again.next() * kDiskBlockBytes, 28626944U);
  for (int i = 0; i < 100000; ++i) EXPECT_LT(again.next(), kDiskBlockCount);
}

TEST(PrimeWorker, FirstCandidates) {
  EXPECT_EQ(first_candidate(0), 100000U);
  EXPECT_EQ(first_candidate(1), 1100003U);
  EXPECT_EQ(first_candidate(2), 2100006U);
}

TEST(PrimeWorker, TrialDivision) {
  struct Case {
    std::uint64_t n;
    bool prime;
  };
  for (const Case& c : std::vector<Case>{{0, false},
                                         {1, false},
                                         {2, true},
                                         {3, true},
                                         {4, false},
                                         {9, false},
                                         {25, false},
                                         {97, true},
                                         {100003, true},
                                         {1000003, true},
                                         {1000001, false},
                                         {999983, true}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(is_prime(c.n), c.prime);
  }
}

// A monotonic clock that moves one nanosecond at every reading, so a worker
// tests exactly as many candidates as its deadline allows.
class SteppingClock final : public platform::Clock {
 public:
  std::int64_t utc_filetime_ticks() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(readings_++));
  }

 private:
  mutable std::atomic<std::int64_t> readings_{0};
};

TEST(PrimeWorker, CountsExactlyThePrimesItFound) {
  // Candidates 1,000,003 + 100,000 onwards hold more than one batch of 64, so
  // both the batches and the final remainder reach the counter.
  for (std::uint64_t tested : {0ULL, 1ULL, 500ULL, 5000ULL}) {
    SCOPED_TRACE(tested);
    SteppingClock stepping;
    platform::ScopedClock scoped(stepping);
    std::atomic<std::uint64_t> counter{7};
    // The worker reads 0..tested-1 before the deadline, then stops at `tested`.
    prime_worker(1, counter,
                 std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tested)));
    std::uint64_t expected = 7;
    for (std::uint64_t n = first_candidate(1); n < first_candidate(1) + tested; ++n) {
      expected += is_prime(n) ? 1 : 0;
    }
    EXPECT_EQ(counter.load(), expected);
  }
}

TEST(Benchmarks, AnUnrequestedBenchmarkAnswersZeroAtOnce) {
  EXPECT_EQ(bench_cpu(8, false), 0.0);
  EXPECT_EQ(bench_memory(false), 0.0);
  EXPECT_EQ(bench_disk(false), 0.0);
  const BenchmarkResult none = run_all_benchmarks(8, BenchmarkSelection{});
  EXPECT_EQ(none, (BenchmarkResult{0.0, 0.0, 0.0, false, {}}));
}

TEST(Benchmarks, CpuRunsOneWorkerForZeroThreads) { EXPECT_GT(bench_cpu(0, true, 50ms), 0.0); }

TEST(Benchmarks, DiskLeavesNoFileBehind) {
  test::TempDir temp;
  const std::string folder = platform::path_to_utf8(temp.path());
  test::ScopedEnv tmpdir("TMPDIR", folder);
  test::ScopedEnv tmp("TMP", folder);
  test::ScopedEnv tempvar("TEMP", folder);
  ASSERT_TRUE(std::filesystem::equivalent(bench_disk_path().parent_path(), temp.path()));
  EXPECT_GT(bench_disk(true, 50ms), 0.0);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "zuv_bench_disk.tmp"));
}

TEST(Benchmarks, AnUnwritableTemporaryFolderGivesZeroDiskButTheRestStands) {
  test::TempDir temp;
  const std::string missing = platform::path_to_utf8(temp.path() / "no such folder");
  test::ScopedEnv tmpdir("TMPDIR", missing);
  test::ScopedEnv tmp("TMP", missing);
  test::ScopedEnv tempvar("TEMP", missing);
  const BenchmarkResult result =
      run_all_benchmarks(2, BenchmarkSelection{true, true, true}, kShort);
  EXPECT_EQ(result.disk_iops, 0.0);
  EXPECT_GT(result.cpu_events_per_sec, 0.0);
  EXPECT_GT(result.ram_mb_per_sec, 0.0);
  EXPECT_TRUE(result.measured);
}

TEST(Benchmarks, APartialRunMeasuresOnlyWhatWasSelected) {
  const BenchmarkResult ram = run_all_benchmarks(4, BenchmarkSelection{false, true, false}, kShort);
  EXPECT_EQ(ram.cpu_events_per_sec, 0.0);
  EXPECT_GT(ram.ram_mb_per_sec, 0.0);
  EXPECT_EQ(ram.disk_iops, 0.0);
  EXPECT_TRUE(ram.measured);
  EXPECT_TRUE(ram.missing_tools.empty());
}

TEST(Categories, SelectByExactText) {
  struct Case {
    std::string json;
    BenchmarkSelection selection;
  };
  const std::vector<Case> cases = {
      {"[]", {}},
      {R"(["Red","Sistema"])", {}},
      {R"(["cpu","ram","storage","STORAGE"])", {}},
      {R"(["CPU","CPU"])", {true, false, false}},
      {R"( ["RAM", "Storage", "Red"] )", {false, true, true}},
      {R"(["Storage","CPU","RAM"])", {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto selection = selection_from_categories_json(c.json);
    ASSERT_TRUE(selection) << selection.error();
    EXPECT_EQ(*selection, c.selection);
  }
}

TEST(Categories, RefuseAnythingButAnArrayOfTexts) {
  struct Case {
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"CPU":true})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["CPU",1])", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {R"(["CPU"] x)", "trailing characters at line 1 column 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto selection = selection_from_categories_json(c.json);
    ASSERT_FALSE(selection);
    EXPECT_EQ(selection.error(), c.message);
  }
}

TEST(BenchmarkResultJson, WritesNonFiniteRatesAsNullInFieldOrder) {
  BenchmarkResult result{std::numeric_limits<double>::quiet_NaN(),
                         1.5,
                         std::numeric_limits<double>::infinity(),
                         true,
                         {}};
  EXPECT_EQ(
      json::write_compact(result),
      R"({"cpu_events_per_sec":null,"ram_mb_per_sec":1.5,"disk_iops":null,"measured":true,"missing_tools":[]})");
  auto back = json::read<BenchmarkResult>(R"([2.5, 0, 3, false, []])");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (BenchmarkResult{2.5, 0.0, 3.0, false, {}}));
  auto wrong = json::read<BenchmarkResult>(R"("fast")");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid type: string \"fast\", expected struct BenchmarkResult at line 1 column 6");
}

}  // namespace
}  // namespace zuv::inspect
