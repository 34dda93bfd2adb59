#pragma once

// The operating-system side of an elevated run: the hidden PowerShell
// "launcher" that asks for administrator rights and waits for the elevated
// wrapper, and the way a run that overstays its limit is ended.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuv::platform {

// How the launcher ended.
struct LauncherExit {
  std::int32_t code = 0;  // the exit code as Windows reports it (all 32 bits)
  std::string out;        // raw bytes of its standard output
  std::string err;        // raw bytes of its standard error
};

// A started launcher. Dropping it without waiting leaves the process running.
class ElevationLauncher {
 public:
  virtual ~ElevationLauncher() = default;
  [[nodiscard]] virtual std::uint32_t pid() const = 0;
  // Reads both pipes to their end, then waits for the exit. Fails with the
  // text of the I/O error that ended the wait.
  [[nodiscard]] virtual Result<LauncherExit> wait() = 0;
};

// Starts Windows PowerShell ("powershell.exe") with exactly `args`, hidden
// (CREATE_NO_WINDOW), standard input the null device, both outputs piped.
// Fails with the system's text of why it could not start.
//
// The Linux build runs the simulated machine's powershell (ZUV_WINDOWS_TOOLS)
// as the leader of a new process group, so that everything it starts can be
// ended together, and reads the launcher's full Windows exit code from the
// simulator's side channel (a POSIX exit status keeps only 8 bits).
[[nodiscard]] Result<std::unique_ptr<ElevationLauncher>> start_elevation_launcher(
    const std::vector<std::string>& args);

// Ends the launcher and every process it started, without waiting and
// ignoring failures: `taskkill /F /T /PID <pid>` started hidden with its
// output discarded on Windows; SIGKILL to the launcher's process group on Linux.
void end_elevation_launcher(std::uint32_t pid);

}  // namespace zuv::platform
