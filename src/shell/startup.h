#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "shell/bridge/shell_calls.h"
#include "shell/context.h"

namespace zuv::shell {

// Opens this build's window and runs its event loop until it closes.
using OpenWindow = std::function<Status(const AppContext&, const ShellServices&)>;

// The application start: the updater service, then the process service; the
// configuration, built on a thread of its own with an 8 MiB stack; then the
// window's event loop on this thread. Answers the exit status: 101 when the
// configuration cannot be built, 1 with "Error arrancando Zuv: …" on the
// standard error stream when the shell cannot start.
// `emit` delivers the updater's events to the page in this build's window.
int run_application(const std::vector<std::string>& program_args, const OpenWindow& open_window,
                    ChannelEmit emit);

// Removes the files that copies of the program which are no longer running
// left behind: the state files' temporaries and the runs' files, never
// through a link at their folders; then makes the program's folders and the
// files in them its user's alone (POSIX). Both shells call it once at start.
void remove_leftovers_of_ended_processes();

// The process service's restart: starts the executable again with the same
// arguments, then ends this process.
void restart_program(const std::vector<std::string>& program_args);

// Writes "Error arrancando Zuv: <reason>" and a line end to the standard
// error stream, and shows the same text where the user sees it
// (`platform::show_start_failure`).
void write_start_failure(std::string_view reason);

// Starts a program in a window of its own and leaves it running: its input is
// the null device, both outputs go to `output`, nothing waits for it. Fails
// with the system's text when it cannot start.
[[nodiscard]] Status start_detached(const std::filesystem::path& program,
                                    std::vector<std::string> args, platform::Stdio output);

}  // namespace zuv::shell
