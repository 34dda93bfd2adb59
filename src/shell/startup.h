#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"
#include "shell/window/window.h"

namespace zuv::shell {

// The application start: the updater service, then the process service; the
// configuration, built on a thread of its own with an 8 MiB stack; then the
// window, opened and run on this thread. Ends the process: with status 101
// when the configuration cannot be built; with 1 and "Error arrancando Zuv: …"
// on the standard error stream when the window cannot open or went other
// than by being closed; else with 0 once it has closed. The window's threads
// and the runtime's workers end with the process, every state file being
// whole on disk by then.
[[noreturn]] void run_application(const std::vector<std::string>& program_args, Window& window);

// The desktop window of this build (Windows: Edge, when `browser` names no
// other), or the window in the browser at `browser`; fails with the reason
// when there is none to open.
[[nodiscard]] Result<std::unique_ptr<Window>> make_desktop_window(
    const std::optional<std::filesystem::path>& browser);

// Removes the files that copies of the program which are no longer running
// left behind: the state files' temporaries and the runs' files, never
// through a link at their folders; then makes the program's folders and the
// files in them its user's alone (POSIX). Called once at start.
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
