#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/replaceable_rules.h"
#include "platform/single_instance.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

constexpr wchar_t kInstanceMutex[] = L"Local\\com.brovalinks.zuv.window";
constexpr wchar_t kShowEvent[] = L"Local\\com.brovalinks.zuv.show";
// Set by the holder each time its window is up after a request.
constexpr wchar_t kShownEvent[] = L"Local\\com.brovalinks.zuv.shown";

// The test build may shorten the wait (the replaceable rules).
std::chrono::milliseconds confirm_limit() {
  return replaceable_rules().instance_confirm_limit.value_or(
      std::chrono::milliseconds(kDefaultInstanceConfirmLimitMs));
}

class Win32Gate final : public InstanceGate {
 public:
  // The events stay open for the waiting thread, which lives with the
  // process; only the mutex says who holds the gate.
  explicit Win32Gate(Handle mutex) : mutex_(std::move(mutex)) {}

 private:
  Handle mutex_;
};

// Asks the holder to show its window and waits until it says it has. The
// holder makes its events right after the mutex, so they may not be there
// yet for a moment.
bool ask_holder() {
  const auto deadline = std::chrono::steady_clock::now() + confirm_limit();
  for (;;) {
    const Handle show(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kShowEvent));
    const Handle shown(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kShownEvent));
    if (show && shown) {
      ::ResetEvent(shown.get());
      ::SetEvent(show.get());
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      const DWORD wait = left <= 0 ? 0 : static_cast<DWORD>(left);
      return ::WaitForSingleObject(shown.get(), wait) == WAIT_OBJECT_0;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

Result<std::unique_ptr<InstanceGate>> claim_window_instance(const std::filesystem::path&,
                                                            std::function<bool()> on_show) {
  Handle mutex(::CreateMutexW(nullptr, FALSE, kInstanceMutex));
  if (!mutex) return error(win32_error_text(::GetLastError()));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    if (!ask_holder()) return error(std::string(kHolderDidNotShow));
    return std::unique_ptr<InstanceGate>();
  }
  // An auto-reset event: requests that arrive while the window is being
  // brought up are one request.
  Handle show_event(::CreateEventW(nullptr, FALSE, FALSE, kShowEvent));
  if (!show_event) return error(win32_error_text(::GetLastError()));
  Handle shown_event(::CreateEventW(nullptr, TRUE, FALSE, kShownEvent));
  if (!shown_event) return error(win32_error_text(::GetLastError()));
  // Given up to the waiting thread, which lives with the process.
  std::thread([show = show_event.release(), shown = shown_event.release(),
               on_show = std::move(on_show)] {
    while (::WaitForSingleObject(show, INFINITE) == WAIT_OBJECT_0) {
      if (on_show()) ::SetEvent(shown);
    }
  }).detach();
  return std::unique_ptr<InstanceGate>(new Win32Gate(std::move(mutex)));
}

}  // namespace zuv::platform
