#pragma once

// The one way the program runs a tool: start it, read its output, wait for it
// within a time limit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace zuv::core {

// A limit that never runs out.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

// The failure of a run that overran its limit.
inline constexpr std::string_view kTimedOut = "timed out";

// How an overdue process is ended: called with the id of a process that is
// still held (platform::Child::wait_holding), never waits for the ending;
// answers the process doing the ending when it started one (taskkill), which
// must end before the overdue process is let go.
using EndOverdue = std::unique_ptr<platform::Child> (*)(std::uint32_t pid);

// Starts `spec` and waits until it has ended and its piped streams are read.
// Fails with the system's text when it cannot start or the wait fails; a run
// that takes longer than `limit` has its process ended and fails with
// "timed out". The exit status is the caller's to judge.
[[nodiscard]] Result<platform::ProcessOutput> run_tool(const platform::ProcessSpec& spec,
                                                       std::chrono::milliseconds limit);

// run_tool for a child already started: waits for it within `limit` and, on
// time-out, fails with kTimedOut, first handing its id to `end_overdue` unless
// it has already ended. The id handed over is always the child's own: the
// decision to end it and the waiter letting it go are taken under one lock,
// and the waiter keeps holding it until the ending answered has finished.
[[nodiscard]] Result<platform::ProcessOutput> await_tool(std::unique_ptr<platform::Child> child,
                                                         std::chrono::milliseconds limit,
                                                         EndOverdue end_overdue);

// Runs a console tool (no creation flags, so it shares the program's console)
// with its input the null device and both outputs captured, and waits for it
// without a time limit. The exit status is the caller's to judge.
[[nodiscard]] Result<platform::ProcessOutput> run_console_tool(std::string program,
                                                               std::vector<std::string> args);

// Runs one PowerShell command line hidden, without profile and without
// prompts, and answers its standard output decoded as UTF-8 (invalid bytes
// become U+FFFD) and trimmed of white space. Answers nothing when PowerShell
// cannot start, the wait fails, the output is empty, or the run takes longer
// than `limit_secs` whole seconds (the process is then ended). The exit status
// does not matter; standard error is discarded.
[[nodiscard]] std::optional<std::string> run_powershell(const std::string& script,
                                                        std::uint64_t limit_secs);

// How long run_powershell waits for a run with this limit: the limit itself,
// unless the test build of the program replaced it (ReplaceableRules).
[[nodiscard]] std::chrono::milliseconds powershell_wait(std::uint64_t limit_secs);

}  // namespace zuv::core
