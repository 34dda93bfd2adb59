#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/single_instance.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

constexpr wchar_t kInstanceMutex[] = L"Local\\com.brovalinks.zuv.window";
constexpr wchar_t kShowEvent[] = L"Local\\com.brovalinks.zuv.show";

class Win32Gate final : public InstanceGate {
 public:
  explicit Win32Gate(HANDLE mutex) : mutex_(mutex) {}
  // The event stays open for the waiting thread, which lives with the
  // process; only the mutex says who holds the gate.
  ~Win32Gate() override { ::CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

Result<std::unique_ptr<InstanceGate>> claim_window_instance(const std::filesystem::path&,
                                                            std::function<void()> on_show) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (mutex == nullptr) return error(win32_error_text(::GetLastError()));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    // The holder makes its event right after the mutex; give it that moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (HANDLE show = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kShowEvent)) {
        ::SetEvent(show);
        ::CloseHandle(show);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unique_ptr<InstanceGate>();
  }
  HANDLE show = ::CreateEventW(nullptr, FALSE, FALSE, kShowEvent);
  if (show == nullptr) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(mutex);
    return error(win32_error_text(code));
  }
  std::thread([show, on_show = std::move(on_show)] {
    while (::WaitForSingleObject(show, INFINITE) == WAIT_OBJECT_0) on_show();
  }).detach();
  return std::unique_ptr<InstanceGate>(new Win32Gate(mutex));
}

}  // namespace zuv::platform
