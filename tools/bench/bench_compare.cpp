// Puts each benchmark rate of the program beside an independent reference
// that does the same work with plain calls, and prints their ratios:
//   memory: a memcpy loop over two 256 MiB buffers;
//   CPU:    one trial-division worker alone, times the thread count;
//   disk:   a pread loop over the same 4 KiB block offsets of a 256 MiB file.
// The program's rates are shown twice: as its runner measures them (all three
// at once, competing for the machine) and each benchmark on its own; the
// ratio compares the latter with the reference.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "inspect/benchmark.h"
#include "platform/system_info.h"

namespace {

using Clock = std::chrono::steady_clock;
using zuv::inspect::kBenchBufferBytes;
using zuv::inspect::kDiskBlockBytes;
using zuv::inspect::kDiskBlockCount;

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double reference_memory(std::chrono::nanoseconds window) {
  std::vector<unsigned char> source(kBenchBufferBytes, 0xAB);
  std::vector<unsigned char> destination(kBenchBufferBytes, 0x00);
  volatile unsigned char sink = 0;
  const auto start = Clock::now();
  std::uint64_t copied = 0;
  while (Clock::now() - start < window) {
    std::memcpy(destination.data(), source.data(), source.size());
    sink = destination[0];
    copied += source.size();
  }
  (void)sink;
  return static_cast<double>(copied) / 1048576.0 / secs(Clock::now() - start);
}

double reference_cpu(std::uint64_t threads, std::chrono::nanoseconds window) {
  std::uint64_t primes = 0;
  const auto deadline = Clock::now() + window;
  for (std::uint64_t n = 100000; Clock::now() < deadline; ++n) {
    bool prime = n >= 2;
    for (std::uint64_t d = 2; d * d <= n; ++d) {
      if (n % d == 0) {
        prime = false;
        break;
      }
    }
    primes += prime ? 1 : 0;
  }
  return static_cast<double>(primes) / secs(window) * static_cast<double>(threads);
}

double reference_disk(std::chrono::nanoseconds window) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "zuv_bench_compare.tmp";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0.0;
  std::vector<unsigned char> block(kDiskBlockBytes, 0x5A);
  for (std::size_t i = 0; i < kDiskBlockCount; ++i) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
      ::close(fd);
      std::filesystem::remove(path);
      return 0.0;
    }
  }
  std::uint64_t x = 0x123456789ABCDEF0ULL;
  std::uint64_t reads = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < window) {
    x ^= x << 13;
    x ^= x >> 7;
    const auto offset = static_cast<off_t>((x & 0xFFFF) * kDiskBlockBytes);
    if (::pread(fd, block.data(), block.size(), offset) != static_cast<ssize_t>(block.size()))
      break;
    ++reads;
    x ^= x << 17;
  }
  const double elapsed = secs(Clock::now() - start);
  ::close(fd);
  std::filesystem::remove(path);
  return static_cast<double>(reads) / elapsed;
}

void row(const char* name, const char* unit, double together, double alone, double reference) {
  std::printf("%-7s %16.1f %16.1f %16.1f  %-12s %6.3f\n", name, together, alone, reference, unit,
              reference > 0.0 ? alone / reference : 0.0);
}

}  // namespace

int main() {
  const std::uint64_t threads = zuv::platform::logical_processor_count();
  const zuv::inspect::BenchmarkWindows windows;
  std::printf("threads: %llu; windows: cpu %.0f s, memory %.0f s, disk %.0f s\n",
              static_cast<unsigned long long>(threads), secs(windows.cpu), secs(windows.memory),
              secs(windows.disk));

  const auto together =
      zuv::inspect::run_all_benchmarks(threads, zuv::inspect::BenchmarkSelection{true, true, true});
  const double cpu = zuv::inspect::bench_cpu(threads, true, windows.cpu);
  const double memory = zuv::inspect::bench_memory(true, windows.memory);
  const double disk = zuv::inspect::bench_disk(true, windows.disk);
  const double cpu_ref = reference_cpu(threads, windows.cpu);
  const double memory_ref = reference_memory(windows.memory);
  const double disk_ref = reference_disk(windows.disk);

  std::printf("%-7s %16s %16s %16s  %-12s %6s\n", "bench", "zuv (together)", "zuv (alone)",
              "reference", "unit", "ratio");
  row("cpu", "primes/s", together.cpu_events_per_sec, cpu, cpu_ref);
  row("memory", "MiB/s", together.ram_mb_per_sec, memory, memory_ref);
  row("disk", "reads/s", together.disk_iops, disk, disk_ref);
  return 0;
}
