#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace zuv::test {

// A system clock stopped at one moment; the monotonic clock keeps running.
class FixedClock final : public platform::Clock {
 public:
  [[nodiscard]] static FixedClock at_ticks(std::int64_t filetime_ticks) {
    return FixedClock(filetime_ticks);
  }
  [[nodiscard]] static FixedClock at_unix_secs(std::uint64_t secs) {
    return FixedClock(static_cast<std::int64_t>(secs) * 10'000'000 + 116'444'736'000'000'000);
  }

  [[nodiscard]] std::int64_t utc_filetime_ticks() const override { return ticks_; }
  [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }

 private:
  explicit FixedClock(std::int64_t ticks) : ticks_(ticks) {}
  std::int64_t ticks_;
};

}  // namespace zuv::test
