#include <time.h>

#include "platform/clock.h"

namespace zuv::platform {
namespace {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

class PosixClock final : public Clock {
 public:
  [[nodiscard]] std::int64_t utc_filetime_ticks() const override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochTicks + static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
  }
  [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& system_clock() {
  static const PosixClock instance;
  return instance;
}

}  // namespace zuv::platform
