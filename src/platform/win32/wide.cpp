/*
 * Converts between UTF-8 and UTF-16 for the Win32 calls and words Win32 error codes.
 */
#include <windows.h>

#include "platform/win32/wide.h"

namespace zuv::platform {

std::wstring widen(const std::string& utf8) {
  // The Win32 conversions reject a zero length, so empty input is answered here.
  if (utf8.empty()) return {};
  // The first call only asks for the length and the second fills a string of that size; a failed
  // length query gives 0 and so an empty result.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    std::wstring message(buffer, n);
    // Trailing line breaks, spaces and full stops are cut: "Access is denied.\r\n" for code 5 ends
    // as "Access is denied (os error 5)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
      message.pop_back();
    }
    text = narrow(message);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  if (text.empty()) text = "error";
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace zuv::platform
