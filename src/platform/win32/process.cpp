/*
 * Starts child processes with chosen standard streams and an environment, then collects their
 * output and exit code; also checks, ends and identifies processes by id. spawn plans the three
 * streams, making only the child's end of each inheritable, starts the program under spawn_lock
 * with handle inheritance on, and wraps the process handle and the parent's pipe ends in a
 * Win32Child. Win32Child drains stdout and stderr side by side before it waits for the exit, and
 * keeps the process handle open until it is destroyed.
 */
#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "platform/win32/child_environment.h"
#include "platform/win32/child_streams.h"
#include "platform/win32/handle.h"
#include "platform/win32/spawn_lock.h"
#include "platform/win32/wide.h"

namespace zuv::platform {

// Held while inheritable child ends exist and CreateProcessW runs, so a child started by another
// thread at the same time does not inherit them and keep a pipe from ever reaching its end.
std::mutex& spawn_lock() {
  static std::mutex m;
  return m;
}

namespace {

Status read_all(HANDLE pipe, std::string& into) {
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
      DWORD code = ::GetLastError();
      // A broken pipe means the child closed its end: the normal end of its output.
      if (code == ERROR_BROKEN_PIPE) return {};
      return error(win32_error_text(code));
    }
    if (n == 0) return {};
    into.append(buffer, n);
  }
}

class Win32Child final : public Child {
 public:
  Win32Child(Handle process, DWORD pid, Handle out, Handle err)
      : process_(std::move(process)), pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

  [[nodiscard]] std::uint32_t pid() const override { return pid_; }

  [[nodiscard]] Result<std::string> read_out_some() override {
    // A stream that was not piped reads as empty, as does the end of one.
    if (out_.get() == nullptr) return std::string();
    char buffer[4096];
    DWORD n = 0;
    if (!::ReadFile(out_.get(), buffer, sizeof buffer, &n, nullptr)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::string();
      return error(win32_error_text(code));
    }
    return std::string(buffer, n);
  }

  [[nodiscard]] Result<ProcessOutput> wait_holding(
      const std::function<void()>& before_release) override {
    ProcessOutput result;
    Status err_read;
    std::thread err_reader;
    if (err_.get() != nullptr) {
      // Standard error is drained on its own thread while this one drains standard output, so a
      // child blocked on one full pipe cannot stall the other read.
      err_reader = std::thread([&] { err_read = read_all(err_.get(), result.err); });
    }
    Status out_read;
    if (out_.get() != nullptr) out_read = read_all(out_.get(), result.out);
    if (err_reader.joinable()) err_reader.join();
    if (!out_read) return unexpected(out_read.error());
    if (!err_read) return unexpected(err_read.error());
    // Waited on only after both pipes are drained, which is usually when the child has ended.
    if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
      return error(win32_error_text(::GetLastError()));
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) {
      return error(win32_error_text(::GetLastError()));
    }
    result.exit_code = static_cast<int>(code);
    // The handle stays open until this object goes, so the id stays this
    // process's through the call.
    if (before_release) before_release();
    return result;
  }

 private:
  Handle process_;
  DWORD pid_;
  Handle out_;
  Handle err_;
};

// The system folder (GetSystemDirectoryW), where every system tool is taken
// from.
Result<std::string> system_folder() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  // A result of MAX_PATH or more is the size the folder would need, not a copied name.
  if (n == 0 || n >= MAX_PATH) return error(win32_error_text(::GetLastError()));
  return narrow(std::wstring(folder, n));
}

}  // namespace

namespace detail {

Result<PlannedStream> plan_pipe(bool child_reads) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // The pipe is made non-inheritable; just the child's end is made inheritable below, so the
  // parent's end never reaches a child.
  SECURITY_ATTRIBUTES own{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (!::CreatePipe(&read_end, &write_end, &own, 0)) {
    return error(win32_error_text(::GetLastError()));
  }
  Handle r(read_end);
  Handle w(write_end);
  Handle& child = child_reads ? r : w;
  if (!::SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return error(win32_error_text(::GetLastError()));
  }
  PlannedStream planned;
  planned.child_end = std::move(child);
  // Whichever end the child does not use stays with the parent.
  planned.parent_end = child_reads ? std::move(w) : std::move(r);
  return planned;
}

namespace {

Result<PlannedStream> plan_stream(Stdio mode, DWORD std_id, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  PlannedStream planned;
  switch (mode) {
    case Stdio::kNull: {
      // For kNull, the child gets an inheritable handle to the NUL device, opened for reading or
      // writing as its direction needs.
      HANDLE h =
          ::CreateFileW(L"NUL", child_reads ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return error(win32_error_text(::GetLastError()));
      planned.child_end = Handle(h);
      return planned;
    }
    case Stdio::kInherit: {
      HANDLE own = ::GetStdHandle(std_id);
      // A parent without this standard handle leaves child_end empty, and the child gets a null
      // handle in that slot.
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return planned;
      HANDLE dup = nullptr;
      // Duplicated as inheritable, as the parent's own standard handle may not be.
      if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
        return error(win32_error_text(::GetLastError()));
      }
      planned.child_end = Handle(dup);
      return planned;
    }
    case Stdio::kPipe:
      return plan_pipe(child_reads);
  }
  return planned;
}

}  // namespace

Result<ChildStreams> plan_streams(Stdio in, Stdio out, Stdio err) {
  ChildStreams streams;
  // Planned in order in, out, err; a failure returns early and the ends already planned close with
  // `streams`.
  auto planned = plan_stream(in, STD_INPUT_HANDLE, true);
  if (!planned) return unexpected(planned.error());
  streams.in = std::move(*planned);
  planned = plan_stream(out, STD_OUTPUT_HANDLE, false);
  if (!planned) return unexpected(planned.error());
  streams.out = std::move(*planned);
  planned = plan_stream(err, STD_ERROR_HANDLE, false);
  if (!planned) return unexpected(planned.error());
  streams.err = std::move(*planned);
  return streams;
}

STARTUPINFOW startup_info(const ChildStreams& streams) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // STARTF_USESTDHANDLES makes the child use exactly these three handles.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = streams.in.child_end.get();
  si.hStdOutput = streams.out.child_end.get();
  si.hStdError = streams.err.child_end.get();
  return si;
}

}  // namespace detail

Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) {
  auto fail = [](const std::string& why) { return error(why); };
  auto system = system_folder();
  if (!system) return fail(system.error());
  std::wstring application = widen(windows_program_file(*system, spec.program));
  std::wstring command_line = widen(windows_command_line(narrow(application), spec.args));

  // Taken before the streams are planned and, being declared first, released after `streams` is
  // destroyed at return, so the inheritable child ends are closed before another spawn can run.
  std::lock_guard<std::mutex> lock(spawn_lock());
  auto streams = detail::plan_streams(spec.in, spec.out, spec.err);
  if (!streams) return fail(streams.error());
  STARTUPINFOW si = detail::startup_info(*streams);
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (spec.hidden_window ? CREATE_NO_WINDOW : 0);
  std::wstring environment = detail::child_environment_block(spec.extra_env);
  // With the application named, CreateProcessW runs that file and nothing
  // else: no search of the program's or the current folder, no ".exe" added.
  // ERROR_INTERNAL_ERROR means the new process ended while it was still being
  // set up, before its program started (Wine reports this now and then under
  // load); a second start is the cure. Every other failure is final.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                         environment.data(), nullptr, &si, &pi)) {
      break;
    }
    const DWORD code = ::GetLastError();
    // Up to three attempts, 100 ms apart, and only for ERROR_INTERNAL_ERROR.
    if (code != ERROR_INTERNAL_ERROR || attempt == 3) return fail(win32_error_text(code));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const Handle thread(pi.hThread);  // not used, only closed
  // Only the parent's output and error ends are kept; an input pipe's parent end closes with
  // `streams` on return.
  return std::unique_ptr<Child>(new Win32Child(Handle(pi.hProcess), pi.dwProcessId,
                                               std::move(streams->out.parent_end),
                                               std::move(streams->err.parent_end)));
}

bool kill_process(std::uint32_t pid) {
  const Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  // The process is ended with exit code 1.
  return process && ::TerminateProcess(process.get(), 1) != 0;
}

}  // namespace zuv::platform

namespace zuv::platform {

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_is_running(std::uint32_t pid) {
  if (pid == 0) return false;
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // A process that exists but refuses to be opened counts as running.
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // Running if its exit code cannot be read or it still reports STILL_ACTIVE.
  return !::GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

std::unique_ptr<Child> end_overdue_process(std::uint32_t pid) {
  ProcessSpec spec;
  spec.program = "taskkill";
  spec.args = {"/F", "/PID", std::to_string(pid)};
  // taskkill's own output and errors go to the NUL device.
  spec.out = Stdio::kNull;
  spec.err = Stdio::kNull;
  // Not awaited here: the caller waits for it before it lets the process go.
  auto started = spawn(spec);
  // A start that fails gives back null.
  if (!started) return nullptr;
  return std::move(*started);
}

}  // namespace zuv::platform
