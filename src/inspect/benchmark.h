#pragma once

// The CPU, memory and disk micro-benchmarks and their result record.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"

namespace zuv::inspect {

struct BenchmarkResult {
  double cpu_events_per_sec = 0.0;
  double ram_mb_per_sec = 0.0;
  double disk_iops = 0.0;
  bool measured = false;
  std::vector<std::string> missing_tools;

  friend bool operator==(const BenchmarkResult&, const BenchmarkResult&) = default;
};

constexpr auto json_record(json::Tag<BenchmarkResult>) {
  using B = BenchmarkResult;
  return json::record<B>(
      "BenchmarkResult", json::field("cpu_events_per_sec", &B::cpu_events_per_sec),
      json::field("ram_mb_per_sec", &B::ram_mb_per_sec), json::field("disk_iops", &B::disk_iops),
      json::field("measured", &B::measured), json::field("missing_tools", &B::missing_tools));
}

// How long each benchmark measures. The CPU rate is divided by its nominal
// window, not by the time measured. Tests shorten them; the commands take
// them from command_benchmark_windows.
struct BenchmarkWindows {
  std::chrono::nanoseconds cpu = std::chrono::seconds(5);
  std::chrono::nanoseconds memory = std::chrono::seconds(3);
  std::chrono::nanoseconds disk = std::chrono::seconds(5);
};

// The windows the benchmark commands measure with: BenchmarkWindows{},
// unless the test build of the program replaced them (ReplaceableRules).
[[nodiscard]] BenchmarkWindows command_benchmark_windows();

struct BenchmarkSelection {
  bool cpu = false;
  bool memory = false;
  bool disk = false;

  friend bool operator==(const BenchmarkSelection&, const BenchmarkSelection&) = default;
};

// The benchmarks named in a JSON array of category texts: "CPU", "RAM" and
// "Storage", exactly; other texts select nothing. Fails with the reader's
// message when the text is not an array of texts.
[[nodiscard]] Result<BenchmarkSelection> selection_from_categories_json(std::string_view text);

// Starts the selected benchmarks together on the runtime's blocking pool and
// awaits them. A benchmark that fails counts 0.0. Never fails.
[[nodiscard]] BenchmarkResult run_all_benchmarks(std::uint64_t thread_count,
                                                 const BenchmarkSelection& selection,
                                                 const BenchmarkWindows& windows = {});

// The CPU workers for a requested count: at least one, at most one per
// logical processor.
[[nodiscard]] std::uint64_t cpu_worker_count(std::uint64_t thread_count, std::uint64_t processors);

// Primes found per second of the nominal window by `thread_count` worker
// threads, kept between one and the machine's logical processors; 0.0 at once
// when `run` is false. Throws when a worker thread cannot be started.
[[nodiscard]] double bench_cpu(std::uint64_t thread_count, bool run,
                               std::chrono::nanoseconds window = std::chrono::seconds(5));

// Counts primes by trial division from worker `index`'s first candidate until
// the deadline, adding them to `counter` in batches of 64 and once at the end.
void prime_worker(std::uint64_t index, std::atomic<std::uint64_t>& counter,
                  std::chrono::steady_clock::time_point deadline);

// The first number worker `index` tests.
[[nodiscard]] constexpr std::uint64_t first_candidate(std::uint64_t index) {
  return index * 1000003ULL + 100000ULL;
}

// Plain trial division; no sieve, no cache.
[[nodiscard]] bool is_prime(std::uint64_t n);

// MiB copied per second between two 256 MiB buffers; 0.0 at once when `run`
// is false. Throws when the buffers cannot be had.
[[nodiscard]] double bench_memory(bool run,
                                  std::chrono::nanoseconds window = std::chrono::seconds(3));

// Random 4 KiB reads per second from a 256 MiB file just written to
// zuv_bench_disk.tmp in the temporary folder; 0.0 when the file cannot be
// opened or written, or at once when `run` is false. The file is removed on
// every path that created it. Disk benchmarks of one process take turns.
[[nodiscard]] double bench_disk(bool run,
                                std::chrono::nanoseconds window = std::chrono::seconds(5));

inline constexpr std::size_t kBenchBufferBytes = 268435456;
inline constexpr std::size_t kDiskBlockBytes = 4096;
inline constexpr std::size_t kDiskBlockCount = 65536;
inline constexpr std::string_view kDiskFileName = "zuv_bench_disk.tmp";

[[nodiscard]] std::filesystem::path bench_disk_path();

// The blocks the disk benchmark reads, in order: 64-bit xorshift (13, 7, 17)
// from a fixed seed, the block taken between the second and third step. Every
// run reads the same sequence.
class DiskBlockSequence {
 public:
  [[nodiscard]] std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    const std::uint64_t block = x_ & 0xFFFF;
    x_ ^= x_ << 17;
    return block;
  }

 private:
  std::uint64_t x_ = 0x123456789ABCDEF0ULL;
};

}  // namespace zuv::inspect
