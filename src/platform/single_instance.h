#pragma once

// One window per user session. The first start holds the gate for as long as
// it runs; a later start asks the holder to show its window and goes away.
// No network socket is involved: a named mutex and event on Windows, a lock
// file and a Unix socket in a private folder elsewhere.

#include <filesystem>
#include <functional>
#include <memory>

#include "common/result.h"

namespace zuv::platform {

class InstanceGate {
 public:
  virtual ~InstanceGate() = default;  // lets the next start have the gate
};

// Takes the gate and calls `on_show` (from a thread of its own) whenever a
// later start asks; or, when another program holds it, asks that one to show
// its window and answers null. `folder` (POSIX only) is a folder of the user's
// own in which the lock and the socket live, in a subfolder of mode 0700.
[[nodiscard]] Result<std::unique_ptr<InstanceGate>> claim_window_instance(
    const std::filesystem::path& folder, std::function<void()> on_show);

}  // namespace zuv::platform
