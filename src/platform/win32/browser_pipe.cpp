#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/browser_pipe.h"
#include "platform/process.h"
#include "platform/win32/child_environment.h"
#include "platform/win32/spawn_lock.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

// How much of the browser's error stream is kept, and how long a browser
// that has ended may take to have it all read.
constexpr std::size_t kErrorTailBytes = 4096;
constexpr auto kErrorStreamLimit = std::chrono::seconds(5);

// The tail of the browser's error stream, read on a thread of its own until
// the stream closes.
struct ErrorTail {
  std::mutex mutex;
  std::condition_variable closed_cv;
  std::string text;
  bool closed = false;
};

void read_error_stream(HANDLE stream, std::shared_ptr<ErrorTail> tail) {
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(stream, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    std::lock_guard<std::mutex> lock(tail->mutex);
    tail->text.append(buffer, n);
    if (tail->text.size() > 2 * kErrorTailBytes) {
      tail->text.erase(0, tail->text.size() - kErrorTailBytes);
    }
  }
  ::CloseHandle(stream);
  std::lock_guard<std::mutex> lock(tail->mutex);
  tail->closed = true;
  tail->closed_cv.notify_all();
}

class Win32BrowserPipe final : public BrowserPipe {
 public:
  Win32BrowserPipe(HANDLE process, DWORD pid, HANDLE job, HANDLE to_browser, HANDLE from_browser,
                   std::shared_ptr<ErrorTail> tail)
      : process_(process),
        pid_(pid),
        job_(job),
        to_browser_(to_browser),
        from_browser_(from_browser),
        tail_(std::move(tail)) {}
  // The job stays open: closing its last handle would end the browser, which
  // is what happens when this program ends.
  ~Win32BrowserPipe() override {
    ::CloseHandle(to_browser_);
    ::CloseHandle(from_browser_);
    ::CloseHandle(process_);
  }

  [[nodiscard]] std::uint32_t pid() const override { return pid_; }

  [[nodiscard]] Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
      if (!::WriteFile(to_browser_, bytes.data(), chunk, &n, nullptr)) {
        return error(win32_error_text(::GetLastError()));
      }
      bytes.remove_prefix(n);
    }
    return {};
  }

  [[nodiscard]] Result<std::string> read_some() override {
    std::string buffer(65536, '\0');
    DWORD n = 0;
    if (!::ReadFile(from_browser_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) return std::string();
      return error(win32_error_text(code));
    }
    buffer.resize(n);
    return buffer;
  }

  void wait_exit() override { ::WaitForSingleObject(process_, INFINITE); }

  void end() override {
    if (job_ == nullptr || !::TerminateJobObject(job_, 1)) ::TerminateProcess(process_, 1);
  }

  [[nodiscard]] std::string last_error_lines() override {
    std::unique_lock<std::mutex> lock(tail_->mutex);
    tail_->closed_cv.wait_for(lock, kErrorStreamLimit, [this] { return tail_->closed; });
    std::string text = tail_->text;
    if (text.size() > kErrorTailBytes) {
      text.erase(0, text.size() - kErrorTailBytes);
      // Whole lines only.
      if (const auto line = text.find('\n'); line != std::string::npos) text.erase(0, line + 1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  HANDLE process_;
  DWORD pid_;
  HANDLE job_;
  HANDLE to_browser_;
  HANDLE from_browser_;
  std::shared_ptr<ErrorTail> tail_;
};

// A job that ends every process in it when its last handle closes: the
// browser and whatever it starts go with this program, however it ends.
HANDLE job_ending_with_program() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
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
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  SECURITY_ATTRIBUTES own{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE commands_read = nullptr;
  HANDLE commands_write = nullptr;
  HANDLE replies_read = nullptr;
  HANDLE replies_write = nullptr;
  HANDLE errors_read = nullptr;
  HANDLE errors_write = nullptr;
  HANDLE null_in = INVALID_HANDLE_VALUE;
  HANDLE null_out = INVALID_HANDLE_VALUE;
  auto close_child_ends = [&] {
    for (HANDLE h : {commands_read, replies_write, errors_write, null_in, null_out}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
  };
  auto fail = [&](DWORD code) {
    close_child_ends();
    for (HANDLE h : {commands_write, replies_read, errors_read}) {
      if (h != nullptr) ::CloseHandle(h);
    }
    return error(win32_error_text(code));
  };
  // Our ends are never inheritable; the child's are, inside this lock only.
  if (!::CreatePipe(&commands_read, &commands_write, &own, 0)) return fail(::GetLastError());
  if (!::CreatePipe(&replies_read, &replies_write, &own, 0)) return fail(::GetLastError());
  if (!::CreatePipe(&errors_read, &errors_write, &own, 0)) return fail(::GetLastError());
  for (HANDLE h : {commands_read, replies_write, errors_write}) {
    if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return fail(::GetLastError());
    }
  }
  null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
  null_out = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  if (null_in == INVALID_HANDLE_VALUE || null_out == INVALID_HANDLE_VALUE) {
    return fail(::GetLastError());
  }
  std::vector<unsigned char> block = descriptor_block({{kOpen | kDevice, null_in},
                                                       {kOpen | kDevice, null_out},
                                                       {kOpen | kPipe, errors_write},
                                                       {kOpen | kPipe, commands_read},
                                                       {kOpen | kPipe, replies_write}});

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = null_out;
  si.hStdError = errors_write;
  si.cbReserved2 = static_cast<WORD>(block.size());
  si.lpReserved2 = block.data();
  // Started suspended, so it is in the job before it can start anything.
  HANDLE job = job_ending_with_program();
  PROCESS_INFORMATION pi{};
  std::wstring environment = detail::child_environment_block();
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                        &si, &pi)) {
    const DWORD code = ::GetLastError();
    if (job != nullptr) ::CloseHandle(job);
    return fail(code);
  }
  if (job != nullptr && !::AssignProcessToJobObject(job, pi.hProcess)) {
    ::CloseHandle(job);
    job = nullptr;
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  close_child_ends();
  auto tail = std::make_shared<ErrorTail>();
  std::thread(read_error_stream, errors_read, tail).detach();
  return std::unique_ptr<BrowserPipe>(
      new Win32BrowserPipe(pi.hProcess, pi.dwProcessId, job, commands_write, replies_read, tail));
}

}  // namespace zuv::platform
