#pragma once

#include <chrono>
#include <cstdint>

namespace zuv::platform {

// The two clocks the program reads. Tests install their own through
// ScopedClock; everything else goes through clock().
class Clock {
 public:
  virtual ~Clock() = default;
  // The precise system time as 100-nanosecond ticks since 1601-01-01 UTC
  // (the FILETIME scale); a time before 1601 answers a negative number.
  [[nodiscard]] virtual std::int64_t utc_filetime_ticks() const = 0;
  // The monotonic clock.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

// The clock in force: the system's, unless a test replaced it.
[[nodiscard]] const Clock& clock();

// Replaces the clock for the lifetime of this object (tests only).
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& replacement);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

// The system clock of this build.
[[nodiscard]] const Clock& system_clock();

}  // namespace zuv::platform
