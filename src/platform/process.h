#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::platform {

// Where one standard stream of a child process goes.
enum class Stdio { kNull, kPipe, kInherit };

struct ProcessSpec {
  // A path, or the bare name of a system tool. Windows starts a bare name from
  // the system folder (see windows_program_file), never by the program search,
  // which would look in the program's own and the current folder first. On the
  // Linux build the Windows system tools (see is_windows_tool) are looked up
  // only in the folder named by ZUV_WINDOWS_TOOLS, so the host's own tools
  // never run; any other bare name goes through PATH.
  std::string program;
  std::vector<std::string> args;
  Stdio in = Stdio::kNull;
  Stdio out = Stdio::kPipe;
  Stdio err = Stdio::kNull;
  // Windows: start with CREATE_NO_WINDOW so no console window appears.
  bool hidden_window = true;
  // POSIX only: the child leads a new process group, so the group can be
  // ended as a whole.
  bool posix_new_process_group = false;
  // "NAME=value" entries added to the child's environment (an entry replaces
  // a variable of the same name; on Windows in any case). The API key, which
  // no child gets from this process's environment, reaches one only when it
  // is named here: the program never does; a test harness that starts the
  // program as its user would does.
  std::vector<std::string> extra_env = {};
};

struct ProcessOutput {
  int exit_code = 0;  // a signal on POSIX gives 128 + the signal number
  std::string out;    // raw bytes of standard output (empty unless piped)
  std::string err;    // raw bytes of standard error (empty unless piped)
};

// A started child process. Dropping it without waiting leaves the process
// running; the handles are released.
class Child {
 public:
  virtual ~Child() = default;
  [[nodiscard]] virtual std::uint32_t pid() const = 0;
  // Reads what standard output has ready, waiting for at least one byte;
  // answers the empty text at its end. Only for a piped standard output.
  [[nodiscard]] virtual Result<std::string> read_out_some() = 0;
  // Reads the piped streams to their end, then waits for the exit.
  // Fails with the text of the I/O error that ended the wait.
  [[nodiscard]] Result<ProcessOutput> wait_with_output() { return wait_holding({}); }
  // wait_with_output, calling `before_release` (when given) once the process
  // has ended but is still held: until it returns the process's id names no
  // other process (POSIX: it is not reaped yet; Windows: this object keeps its
  // handle open until it is dropped). Whoever ends the process by its id
  // decides under a lock that `before_release` also takes, so the id it uses
  // is this process's or the ending is not started at all.
  [[nodiscard]] virtual Result<ProcessOutput> wait_holding(
      const std::function<void()>& before_release) = 0;
};

// Runs one tool to its end within a time limit (never ending when the limit
// is milliseconds::max()): the program's process runner, handed down to the
// platform code that needs to run a tool.
using ToolRunner =
    std::function<Result<ProcessOutput>(const ProcessSpec&, std::chrono::milliseconds)>;

// Starts a process; fails with the system's description of the error alone
// (callers put it into their own texts).
[[nodiscard]] Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec);

// Ends the process with this id at once (SIGKILL, TerminateProcess).
// Answers whether the request was delivered.
bool kill_process(std::uint32_t pid);

// Ends a process that overran its time limit, without waiting: Windows starts
// `taskkill /F /PID <pid>` hidden with its output discarded and answers that
// child; POSIX sends SIGKILL and answers nothing. Failures are ignored. The
// caller must still hold the process (see Child::wait_holding), and keep
// holding it until the answered child has ended, so that the id is never
// another process's by the time taskkill looks it up.
[[nodiscard]] std::unique_ptr<Child> end_overdue_process(std::uint32_t pid);

// The id of this process.
[[nodiscard]] std::uint32_t current_process_id();

// Whether a process with this id is running now. A process this one may not
// look at counts as running, so callers that clean up after ended processes
// leave its files alone.
[[nodiscard]] bool process_is_running(std::uint32_t pid);

// The names of the Windows system tools that the program runs.
[[nodiscard]] bool is_windows_tool(const std::string& program);

// The file CreateProcessW is handed as the program (lpApplicationName), so the
// system never searches for it. A bare name is a system tool in
// `system_folder` (GetSystemDirectoryW): <folder>\<name>.exe, ".exe" added
// when missing; PowerShell is <folder>\WindowsPowerShell\v1.0\powershell.exe.
// A name with a folder or drive in it is taken as it stands.
[[nodiscard]] std::string windows_program_file(std::string_view system_folder,
                                               std::string_view program);

// How a Windows program sees its command line: each argument quoted by the
// rules of CommandLineToArgvW and the C runtime, joined by spaces.
[[nodiscard]] std::string windows_command_line(const std::string& program,
                                               const std::vector<std::string>& args);

}  // namespace zuv::platform
