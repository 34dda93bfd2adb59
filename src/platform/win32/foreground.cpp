#include <windows.h>

#include "platform/foreground.h"
#include "platform/win32/wide.h"

namespace zuv::platform {

std::optional<std::string> foreground_app_name(const ToolRunner& /*run*/) {
  HWND window = ::GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return std::nullopt;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  const BOOL named = ::QueryFullProcessImageNameW(process, 0, path.data(), &size);
  ::CloseHandle(process);
  if (!named || size == 0) return std::nullopt;
  path.resize(size);
  const std::size_t slash = path.find_last_of(L"\\/");
  std::string name = narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace zuv::platform
