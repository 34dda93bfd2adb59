/*
 * Holds the process-wide clock override. clock() reads it, and ScopedClock swaps in a replacement
 * and restores the previous one when destroyed, so these scopes must nest.
 */
#include <atomic>

#include "platform/clock.h"

namespace zuv::platform {
namespace {
std::atomic<const Clock*> g_override{nullptr};
}  // namespace

const Clock& clock() {
  const Clock* c = g_override.load(std::memory_order_acquire);
  return c != nullptr ? *c : system_clock();
}

ScopedClock::ScopedClock(const Clock& replacement)
    : previous_(g_override.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedClock::~ScopedClock() { g_override.store(previous_, std::memory_order_release); }

}  // namespace zuv::platform
