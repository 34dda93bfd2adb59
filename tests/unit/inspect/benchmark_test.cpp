#include "inspect/benchmark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "command/command.h"
#include "inspect/commands.h"
#include "inspect/system_scan.h"
#include "json/json.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "support/test_env.h"

namespace zuv::inspect {
namespace {

using namespace std::chrono_literals;

// A monotonic clock of which each thread has its own reading: zero at the
// thread's first reading of this clock, one step later at each further one.
// A benchmark then measures a fixed number of steps however late its threads
// start, so what the tests assert holds on a loaded machine too.
class PerThreadStepClock final : public platform::Clock {
 public:
  explicit PerThreadStepClock(std::chrono::nanoseconds step) : step_(step) {}
  std::int64_t utc_filetime_ticks() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    thread_local Reading mine;
    if (mine.clock != id_) mine = Reading{id_, 0};
    return std::chrono::steady_clock::time_point(step_ * mine.readings++);
  }

 private:
  struct Reading {
    std::uint64_t clock = 0;
    std::int64_t readings = 0;
  };
  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> ids{0};
    return ++ids;
  }
  std::chrono::nanoseconds step_;
  std::uint64_t id_ = next_id();
};

// In steps of 1 ms: 1,000 candidates per CPU worker, one memory copy, one
// disk read.
constexpr auto kStep = 1ms;
constexpr BenchmarkWindows kShort{1000ms, 2ms, 2ms};

// The primes among the `count` candidates of worker `index`.
std::uint64_t primes_of_worker(std::uint64_t index, std::uint64_t count) {
  std::uint64_t primes = 0;
  for (std::uint64_t n = first_candidate(index); n < first_candidate(index) + count; ++n) {
    primes += is_prime(n) ? 1 : 0;
  }
  return primes;
}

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

TEST(Benchmarks, CpuWorkersStayBetweenOneAndTheProcessors) {
  struct Case {
    std::uint64_t requested, processors, workers;
  };
  const std::vector<Case> cases = {
      {0, 8, 1},
      {1, 8, 1},
      {7, 8, 7},
      {8, 8, 8},
      {9, 8, 8},
      {1000000, 8, 8},
      {std::numeric_limits<std::uint64_t>::max(), 8, 8},
      {3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested) + " on " + std::to_string(c.processors));
    EXPECT_EQ(cpu_worker_count(c.requested, c.processors), c.workers);
  }
}

TEST(Benchmarks, CpuCountsThePrimesOfEveryWorkerItStarts) {
  const std::uint64_t processors = platform::logical_processor_count();
  const std::uint64_t candidates = kShort.cpu / kStep;
  for (const std::uint64_t requested :
       {std::uint64_t{0}, processors, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(requested);
    PerThreadStepClock stepping(kStep);
    platform::ScopedClock scoped(stepping);
    const std::uint64_t workers = requested == 0 ? 1 : processors;
    std::uint64_t expected = 0;
    for (std::uint64_t i = 0; i < workers; ++i) expected += primes_of_worker(i, candidates);
    EXPECT_EQ(bench_cpu(requested, true, kShort.cpu),
              static_cast<double>(expected) / std::chrono::duration<double>(kShort.cpu).count());
  }
}

// Names `folder` as the temporary folder on both builds (TMPDIR; TMP, TEMP).
struct ScopedTemporaryFolder {
  explicit ScopedTemporaryFolder(const std::string& folder)
      : tmpdir("TMPDIR", folder), tmp("TMP", folder), temp("TEMP", folder) {}
  test::ScopedEnv tmpdir;
  test::ScopedEnv tmp;
  test::ScopedEnv temp;
};

TEST(Benchmarks, DiskLeavesNoFileBehind) {
  test::TempDir temp;
  const std::string folder = platform::path_to_utf8(temp.path());
  const ScopedTemporaryFolder temporary(folder);
  ASSERT_TRUE(std::filesystem::equivalent(bench_disk_path().parent_path(), temp.path()));
  PerThreadStepClock stepping(kStep);
  platform::ScopedClock scoped(stepping);
  EXPECT_GT(bench_disk(true, kShort.disk), 0.0);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "zuv_bench_disk.tmp"));
}

TEST(Benchmarks, AnUnwritableTemporaryFolderGivesZeroDiskButTheRestStands) {
  test::TempDir temp;
  const std::string missing = platform::path_to_utf8(temp.path() / "no such folder");
  const ScopedTemporaryFolder temporary(missing);
  PerThreadStepClock stepping(kStep);
  platform::ScopedClock scoped(stepping);
  const BenchmarkResult result =
      run_all_benchmarks(2, BenchmarkSelection{true, true, true}, kShort);
  EXPECT_EQ(result.disk_iops, 0.0);
  EXPECT_GT(result.cpu_events_per_sec, 0.0);
  EXPECT_GT(result.ram_mb_per_sec, 0.0);
  EXPECT_TRUE(result.measured);
}

TEST(Benchmarks, APartialRunMeasuresOnlyWhatWasSelected) {
  PerThreadStepClock stepping(kStep);
  platform::ScopedClock scoped(stepping);
  const BenchmarkResult ram = run_all_benchmarks(4, BenchmarkSelection{false, true, false}, kShort);
  EXPECT_EQ(ram.cpu_events_per_sec, 0.0);
  EXPECT_GT(ram.ram_mb_per_sec, 0.0);
  EXPECT_EQ(ram.disk_iops, 0.0);
  EXPECT_TRUE(ram.measured);
  EXPECT_TRUE(ram.missing_tools.empty());
}

// The benchmark commands measure with the shipped windows, whatever a caller
// or test build could choose: under a clock that moves one second at each
// reading of each thread, every rate below follows from one window alone.
//   CPU, 5 s: the one worker tests the candidates at the readings 0 to 4 s
//     and the count is divided by the nominal 5 s.
//   Memory, 3 s: copies at the readings 1 and 2 s, then the 3 s reading ends
//     the loop and the time is taken at 4 s: 2 x 256 MiB / 4 s.
//   Disk, 5 s: reads at 1 to 4 s, ended at 5 s, timed at 6 s: 4 reads / 6 s.
// A window one second shorter or longer changes every one of them.
TEST(BenchmarkCommands, MeasureTheShippedWindows) {
  test::TempDir temp;
  const std::string folder = platform::path_to_utf8(temp.path());
  const ScopedTemporaryFolder temporary(folder);
  SystemScan scan;
  scan.cpu_cores = 1;
  const double cpu = static_cast<double>(primes_of_worker(0, 5)) / 5.0;
  ASSERT_GT(cpu, 0.0) << "the first five candidates hold a prime";
  struct Row {
    dispatch::Answer (*command)(const dispatch::Args&);
    const char* name;
    std::optional<std::string> categories;
  };
  const Row rows[] = {
      {run_benchmarks, "run_benchmarks", std::nullopt},
      {run_benchmarks_partial, "run_benchmarks_partial", R"(["CPU","RAM","Storage"])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json::Value args;
    args.set("scanJson", write_system_scan(scan));
    if (row.categories) args.set("categoriesJson", *row.categories);
    PerThreadStepClock stepping(1s);
    platform::ScopedClock scoped(stepping);
    const dispatch::Answer answer = row.command(dispatch::Args(row.name, args));
    ASSERT_TRUE(answer) << answer.error();
    const auto result = json::read<BenchmarkResult>(*answer);
    ASSERT_TRUE(result) << result.error();
    EXPECT_DOUBLE_EQ(result->cpu_events_per_sec, cpu);
    EXPECT_DOUBLE_EQ(result->ram_mb_per_sec, 2.0 * 256.0 / 4.0);
    EXPECT_DOUBLE_EQ(result->disk_iops, 4.0 / 6.0);
    EXPECT_TRUE(result->measured);
  }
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
