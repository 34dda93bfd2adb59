#include "inspect/benchmark.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/replaceable_rules.h"
#include "platform/system_info.h"

namespace zuv::inspect {
namespace {

constexpr std::uint64_t kPrimeBatch = 64;

std::chrono::steady_clock::time_point now() { return platform::clock().monotonic_now(); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(now() - start).count();
}

// A failed or abandoned benchmark counts 0.0.
double rate_or_zero(std::future<double>& rate) {
  try {
    return rate.get();
  } catch (...) {
    return 0.0;
  }
}

// Every disk benchmark uses the one file name; inside a process they take
// turns so that one never truncates the file another is reading.
std::mutex& disk_file_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

BenchmarkWindows command_benchmark_windows() {
  const auto window = platform::replaceable_rules().benchmark_window;
  if (!window) return BenchmarkWindows{};
  return BenchmarkWindows{*window, *window, *window};
}

Result<BenchmarkSelection> selection_from_categories_json(std::string_view text) {
  auto categories = json::read<std::vector<std::string>>(text);
  if (!categories) return error(categories.error());
  BenchmarkSelection selection;
  for (const std::string& category : *categories) {
    if (category == "CPU") selection.cpu = true;
    if (category == "RAM") selection.memory = true;
    if (category == "Storage") selection.disk = true;
  }
  return selection;
}

BenchmarkResult run_all_benchmarks(std::uint64_t thread_count, const BenchmarkSelection& selection,
                                   const BenchmarkWindows& windows) {
  core::Runtime& runtime = core::runtime();
  // All three start before any is awaited, so they compete for the machine.
  auto cpu = runtime.spawn_blocking([thread_count, run = selection.cpu, w = windows.cpu] {
    return bench_cpu(thread_count, run, w);
  });
  auto memory = runtime.spawn_blocking(
      [run = selection.memory, w = windows.memory] { return bench_memory(run, w); });
  auto disk = runtime.spawn_blocking(
      [run = selection.disk, w = windows.disk] { return bench_disk(run, w); });

  BenchmarkResult result;
  result.cpu_events_per_sec = rate_or_zero(cpu);
  result.ram_mb_per_sec = rate_or_zero(memory);
  result.disk_iops = rate_or_zero(disk);
  result.measured = selection.cpu || selection.memory || selection.disk;
  return result;
}

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  if (n < 4) return true;
  for (std::uint64_t j = 2; j * j <= n; ++j) {
    if (n % j == 0) return false;
  }
  return true;
}

void prime_worker(std::uint64_t index, std::atomic<std::uint64_t>& counter,
                  std::chrono::steady_clock::time_point deadline) {
  std::uint64_t n = first_candidate(index);
  std::uint64_t local = 0;
  while (true) {
    if (now() >= deadline) {
      counter.fetch_add(local);
      return;
    }
    if (is_prime(n)) ++local;
    ++n;
    if (local == kPrimeBatch) {
      counter.fetch_add(kPrimeBatch);
      local = 0;
    }
  }
}

std::uint64_t cpu_worker_count(std::uint64_t thread_count, std::uint64_t processors) {
  // The count comes from the page's scan; more workers than processors
  // measure nothing more and would let any caller start threads at will.
  return std::clamp<std::uint64_t>(thread_count, 1, std::max<std::uint64_t>(processors, 1));
}

double bench_cpu(std::uint64_t thread_count, bool run, std::chrono::nanoseconds window) {
  if (!run) return 0.0;
  // Shared with the workers, which may outlive this call when a later one
  // cannot be started.
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto deadline = now() + window;
  const std::uint64_t workers = cpu_worker_count(thread_count, platform::logical_processor_count());
  std::vector<std::thread> threads;
  try {
    for (std::uint64_t i = 0; i < workers; ++i) {
      threads.emplace_back([i, counter, deadline] { prime_worker(i, *counter, deadline); });
    }
  } catch (...) {
    // The started workers end by themselves at the deadline.
    for (std::thread& thread : threads) thread.detach();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  const double nominal_secs = std::chrono::duration<double>(window).count();
  return static_cast<double>(counter->load()) / nominal_secs;
}

double bench_memory(bool run, std::chrono::nanoseconds window) {
  if (!run) return 0.0;
  std::vector<unsigned char> source(kBenchBufferBytes, 0xAB);
  std::vector<unsigned char> destination(kBenchBufferBytes, 0x00);
  volatile unsigned char sink = 0;
  const auto start = now();
  const auto deadline = start + window;
  std::uint64_t copied = 0;
  while (now() < deadline) {
    std::memcpy(destination.data(), source.data(), kBenchBufferBytes);
    // Reading the copy back keeps the compiler from dropping it.
    sink = destination[0];
    copied += kBenchBufferBytes;
  }
  (void)sink;
  const double elapsed = seconds_since(start);
  return static_cast<double>(copied) / 1024.0 / 1024.0 / elapsed;
}

std::filesystem::path bench_disk_path() {
  return platform::temp_dir() / std::filesystem::path(std::string(kDiskFileName));
}

double bench_disk(bool run, std::chrono::nanoseconds window) {
  if (!run) return 0.0;
  std::lock_guard<std::mutex> turn(disk_file_turn());
  auto opened = platform::open_scratch_file(bench_disk_path());
  if (!opened) return 0.0;
  std::unique_ptr<platform::ScratchFile> file = std::move(*opened);
  // Declared after the file, so the file is deleted first and closed after,
  // on every way out of here.
  struct RemoveOnExit {
    platform::ScratchFile& file;
    ~RemoveOnExit() { file.remove(); }
  } remove_on_exit{*file};

  std::vector<unsigned char> block(kDiskBlockBytes, 0x5A);
  for (std::size_t i = 0; i < kDiskBlockCount; ++i) {
    if (!file->write_all(block.data(), block.size())) return 0.0;
  }

  std::vector<unsigned char> buffer(kDiskBlockBytes);
  DiskBlockSequence blocks;
  const auto start = now();
  const auto deadline = start + window;
  std::uint64_t count = 0;
  while (now() < deadline) {
    if (!file->seek(blocks.next() * kDiskBlockBytes)) break;
    if (!file->read_exact(buffer.data(), buffer.size())) break;
    ++count;
  }
  const double elapsed = seconds_since(start);
  return elapsed > 0.0 ? static_cast<double>(count) / elapsed : 0.0;
}

}  // namespace zuv::inspect
