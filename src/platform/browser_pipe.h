#pragma once

// A browser started with its DevTools pipe: the browser reads our messages on
// its file descriptor 3 and writes its own on 4. The two pipe ends are handed
// to that one child only, so no other process can open the channel. The
// browser and every process it starts form one group (a process group, a job
// object on Windows) that can be ended whole, and that ends with this program
// however it ends (on POSIX: a termination, interrupt or hang-up signal).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::platform {

class BrowserPipe {
 public:
  virtual ~BrowserPipe() = default;
  [[nodiscard]] virtual std::uint32_t pid() const = 0;
  // Writes every byte; fails once the browser has stopped reading.
  [[nodiscard]] virtual Status write(std::string_view bytes) = 0;
  // What the browser has written, waiting for at least one byte; the empty
  // text once it has closed its end (or ended).
  [[nodiscard]] virtual Result<std::string> read_some() = 0;
  // Waits until the browser process has ended.
  virtual void wait_exit() = 0;
  // Ends the browser and every process of its group at once.
  virtual void end() = 0;
  // The last lines the browser wrote to its error stream (a few KiB at
  // most), once it has closed that stream or after a short while.
  [[nodiscard]] virtual std::string last_error_lines() = 0;
};

// Starts `program` (an absolute path) with `args` and the pipe on 3 and 4;
// its input and output go nowhere, its error stream to `last_error_lines`.
// Fails with the system's description.
[[nodiscard]] Result<std::unique_ptr<BrowserPipe>> spawn_browser_with_pipe(
    const std::string& program, const std::vector<std::string>& args);

}  // namespace zuv::platform
