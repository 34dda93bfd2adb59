#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/browser_pipe.h"
#include "platform/process.h"
#include "platform/win32/child_environment.h"
#include "platform/win32/spawn_lock.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

class Win32BrowserPipe final : public BrowserPipe {
 public:
  Win32BrowserPipe(HANDLE process, DWORD pid, HANDLE to_browser, HANDLE from_browser)
      : process_(process), pid_(pid), to_browser_(to_browser), from_browser_(from_browser) {}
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

 private:
  HANDLE process_;
  DWORD pid_;
  HANDLE to_browser_;
  HANDLE from_browser_;
};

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
  HANDLE null_in = INVALID_HANDLE_VALUE;
  HANDLE null_out = INVALID_HANDLE_VALUE;
  auto close_child_ends = [&] {
    for (HANDLE h : {commands_read, replies_write, null_in, null_out}) {
      if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
  };
  auto fail = [&](DWORD code) {
    close_child_ends();
    for (HANDLE h : {commands_write, replies_read}) {
      if (h != nullptr) ::CloseHandle(h);
    }
    return error(win32_error_text(code));
  };
  // Our ends are never inheritable; the child's are, inside this lock only.
  if (!::CreatePipe(&commands_read, &commands_write, &own, 0)) return fail(::GetLastError());
  if (!::CreatePipe(&replies_read, &replies_write, &own, 0)) return fail(::GetLastError());
  for (HANDLE h : {commands_read, replies_write}) {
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
                                                       {kOpen | kDevice, null_out},
                                                       {kOpen | kPipe, commands_read},
                                                       {kOpen | kPipe, replies_write}});

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = null_out;
  si.hStdError = null_out;
  si.cbReserved2 = static_cast<WORD>(block.size());
  si.lpReserved2 = block.data();
  PROCESS_INFORMATION pi{};
  std::wstring environment = detail::child_environment_block();
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &si, &pi)) {
    return fail(::GetLastError());
  }
  ::CloseHandle(pi.hThread);
  close_child_ends();
  return std::unique_ptr<BrowserPipe>(
      new Win32BrowserPipe(pi.hProcess, pi.dwProcessId, commands_write, replies_read));
}

}  // namespace zuv::platform
