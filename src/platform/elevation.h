#pragma once

// The operating-system side of an elevated run: the hidden PowerShell
// "launcher" that asks for administrator rights and waits for the elevated
// wrapper, and the way a run that overstays its limit is ended.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace zuv::platform {

// Starts Windows PowerShell ("powershell.exe") with exactly `args`, hidden
// (CREATE_NO_WINDOW), standard input the null device, both outputs piped.
// The child's wait reports the exit code as Windows gives it (all 32 bits).
// Fails with the system's text of why it could not start.
//
// The Linux build runs the simulated machine's powershell (ZUV_WINDOWS_TOOLS)
// as the leader of a new process group, so that everything it starts can be
// ended together, and reads the launcher's full Windows exit code from the
// simulator's side channel (a POSIX exit status keeps only 8 bits).
[[nodiscard]] Result<std::unique_ptr<Child>> start_elevation_launcher(
    const std::vector<std::string>& args);

// Ends the launcher and every process it started, without waiting and
// ignoring failures: `taskkill /F /T /PID <pid>` started hidden with its
// output discarded on Windows (that child is answered); SIGKILL to the
// launcher's process group on Linux (nothing is answered). As with
// end_overdue_process, the caller still holds the launcher and keeps holding
// it until the answered child has ended.
[[nodiscard]] std::unique_ptr<Child> end_elevation_launcher(std::uint32_t pid);

}  // namespace zuv::platform
