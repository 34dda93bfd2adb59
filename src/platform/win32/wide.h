#pragma once

#include <string>

namespace zuv::platform {

// UTF-8 and UTF-16 for the Win32 calls; invalid input is replaced by U+FFFD.
[[nodiscard]] std::wstring widen(const std::string& utf8);
[[nodiscard]] std::string narrow(const std::wstring& utf16);
// The message of a Win32 error code, in UTF-8, followed by the code.
[[nodiscard]] std::string win32_error_text(unsigned long code);

}  // namespace zuv::platform
