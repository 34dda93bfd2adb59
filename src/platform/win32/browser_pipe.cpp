#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/browser_pipe.h"
#include "platform/error_tail.h"
#include "platform/process.h"
#include "platform/win32/child_environment.h"
#include "platform/win32/child_streams.h"
#include "platform/win32/handle.h"
#include "platform/win32/spawn_lock.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

using detail::ErrorTail;

// How long a browser that has ended may take to have its error stream read.
constexpr auto kErrorStreamLimit = std::chrono::seconds(5);

void read_error_stream(Handle stream, std::shared_ptr<ErrorTail> tail) {
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(stream.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    tail->append(std::string_view(buffer, n));
  }
  stream.reset();
  tail->close();
}

class Win32BrowserPipe final : public BrowserPipe {
 public:
  Win32BrowserPipe(Handle process, DWORD pid, HANDLE job, Handle to_browser, Handle from_browser,
                   std::shared_ptr<ErrorTail> tail)
      : process_(std::move(process)),
        pid_(pid),
        job_(job),
        to_browser_(std::move(to_browser)),
        from_browser_(std::move(from_browser)),
        tail_(std::move(tail)) {}

  [[nodiscard]] std::uint32_t pid() const override { return pid_; }

  [[nodiscard]] Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
      if (!::WriteFile(to_browser_.get(), bytes.data(), chunk, &n, nullptr)) {
        return error(win32_error_text(::GetLastError()));
      }
      bytes.remove_prefix(n);
    }
    return {};
  }

  [[nodiscard]] Result<std::string> read_some() override {
    std::string buffer(65536, '\0');
    DWORD n = 0;
    if (!::ReadFile(from_browser_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                    nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::string();
      return error(win32_error_text(code));
    }
    buffer.resize(n);
    return buffer;
  }

  void wait_exit() override { ::WaitForSingleObject(process_.get(), INFINITE); }

  void end() override {
    if (job_ == nullptr || !::TerminateJobObject(job_, 1)) ::TerminateProcess(process_.get(), 1);
  }

  [[nodiscard]] std::string last_error_lines() override {
    return tail_->last_lines(kErrorStreamLimit);
  }

 private:
  Handle process_;
  DWORD pid_;
  // Never closed: closing the job's last handle would end the browser, which
  // is what happens when this program ends.
  HANDLE job_;
  Handle to_browser_;
  Handle from_browser_;
  std::shared_ptr<ErrorTail> tail_;
};

// A job that ends every process in it when its last handle closes: the
// browser and whatever it starts go with this program, however it ends.
Handle job_ending_with_program() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return Handle();
  }
  return job;
}

// The C runtime's record of inherited descriptors (STARTUPINFO.lpReserved2):
// the number of descriptors, one flag byte each, then one handle each, packed.
// A child built on the C runtime finds its descriptors 0 to count-1 there.
constexpr unsigned char kOpen = 0x01;
constexpr unsigned char kPipe = 0x08;
constexpr unsigned char kDevice = 0x40;

std::vector<unsigned char> descriptor_block(
    const std::vector<std::pair<unsigned char, HANDLE>>& fds) {
  const int count = static_cast<int>(fds.size());
  std::vector<unsigned char> block(sizeof(int) + fds.size() * (1 + sizeof(HANDLE)));
  std::memcpy(block.data(), &count, sizeof(int));
  for (std::size_t i = 0; i < fds.size(); ++i) {
    block[sizeof(int) + i] = fds[i].first;
    std::memcpy(block.data() + sizeof(int) + fds.size() + i * sizeof(HANDLE), &fds[i].second,
                sizeof(HANDLE));
  }
  return block;
}

}  // namespace

Result<std::unique_ptr<BrowserPipe>> spawn_browser_with_pipe(const std::string& program,
                                                             const std::vector<std::string>& args) {
  std::wstring application = widen(program);
  std::wstring command_line = widen(windows_command_line(program, args));

  std::lock_guard<std::mutex> lock(spawn_lock());
  // Its input and output go nowhere, its error stream to us; our ends are
  // never inheritable, the child's are, inside this lock only.
  auto streams = detail::plan_streams(Stdio::kNull, Stdio::kNull, Stdio::kPipe);
  if (!streams) return unexpected(streams.error());
  auto commands = detail::plan_pipe(true);
  if (!commands) return unexpected(commands.error());
  auto replies = detail::plan_pipe(false);
  if (!replies) return unexpected(replies.error());
  std::vector<unsigned char> block =
      descriptor_block({{kOpen | kDevice, streams->in.child_end.get()},
                        {kOpen | kDevice, streams->out.child_end.get()},
                        {kOpen | kPipe, streams->err.child_end.get()},
                        {kOpen | kPipe, commands->child_end.get()},
                        {kOpen | kPipe, replies->child_end.get()}});

  STARTUPINFOW si = detail::startup_info(*streams);
  si.cbReserved2 = static_cast<WORD>(block.size());
  si.lpReserved2 = block.data();
  // Started suspended, so it is in the job before it can start anything.
  Handle job = job_ending_with_program();
  PROCESS_INFORMATION pi{};
  std::wstring environment = detail::child_environment_block();
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                        &si, &pi)) {
    return error(win32_error_text(::GetLastError()));
  }
  Handle process(pi.hProcess);
  const Handle thread(pi.hThread);
  if (job && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
  ::ResumeThread(thread.get());
  // The child's ends are closed here, so the streams end when the browser does.
  streams->err.child_end.reset();
  commands->child_end.reset();
  replies->child_end.reset();
  auto tail = std::make_shared<ErrorTail>();
  std::thread(read_error_stream, std::move(streams->err.parent_end), tail).detach();
  return std::unique_ptr<BrowserPipe>(
      new Win32BrowserPipe(std::move(process), pi.dwProcessId, job.release(),
                           std::move(commands->parent_end), std::move(replies->parent_end), tail));
}

}  // namespace zuv::platform
