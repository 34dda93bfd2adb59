/*
 * Gives the Windows build one shared clock. Wall time comes from the precise system call as
 * FILETIME ticks (100-nanosecond units since 1601, UTC), and steady time is used for intervals.
 */
#include <windows.h>

#include "platform/clock.h"

namespace zuv::platform {
namespace {

class Win32Clock final : public Clock {
 public:
  [[nodiscard]] std::int64_t utc_filetime_ticks() const override {
    FILETIME ft{};
    ::GetSystemTimePreciseAsFileTime(&ft);
    // The two 32-bit halves are joined into one 64-bit count.
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    return static_cast<std::int64_t>(ticks.QuadPart);
  }
  [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& system_clock() {
  static const Win32Clock instance;
  return instance;
}

}  // namespace zuv::platform
