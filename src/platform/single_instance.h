#pragma once

// One window per user session. The first start holds the gate for as long as
// it runs; a later start asks the holder to show its window, waits (for a
// bounded time) until the holder says the window is up, and goes away.
// No network socket is involved: a named mutex and event on Windows, a lock
// file and a Unix socket in a private folder elsewhere.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace zuv::platform {

class InstanceGate {
 public:
  virtual ~InstanceGate() = default;  // lets the next start have the gate
};

// How long a later start waits for the holder to say its window is up.
inline constexpr std::int64_t kDefaultInstanceConfirmLimitMs = 30'000;
// The failure of a later start whose holder did not say so in time.
inline constexpr std::string_view kHolderDidNotShow =
    "the Zuv that is already running did not bring its window up";

// Takes the gate and calls `on_show` (from a thread of its own, one call at a
// time) when later starts ask: it brings the window up and answers whether it
// is. Requests that arrive while it runs are answered together by the next
// call, so a flood of them costs the window one call at a time. When another
// program holds the gate, asks that one to show its window and answers null
// once it says it has, or fails with `kHolderDidNotShow` after the limit.
// `folder` (POSIX only) is a folder of the user's own in which the lock and
// the socket live, in a subfolder of mode 0700.
[[nodiscard]] Result<std::unique_ptr<InstanceGate>> claim_window_instance(
    const std::filesystem::path& folder, std::function<bool()> on_show);

}  // namespace zuv::platform
