/*
 * Finds where programs are installed on this machine: the App Paths registry entry for an
 * executable name, and the Program Files folders the shell knows of.
 */
#include <windows.h>
// windows.h first: the others rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/installed_programs.h"
#include "platform/win32/wide.h"

namespace zuv::platform {

std::optional<std::string> machine_app_path(std::string_view exe_name) {
  const std::wstring key_path =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + widen(std::string(exe_name));
  // The 64-bit registry view is tried first, then the 32-bit one; a missing key or a value that
  // cannot be read moves on to the next view.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS) {
      continue;
    }
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer);
    // The key's default value, read only as REG_SZ; a value longer than the buffer fails here
    // rather than being cut short.
    const LSTATUS read =
        ::RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size);
    ::RegCloseKey(key);
    if (read == ERROR_SUCCESS) return narrow(buffer);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> program_files_folders() {
  std::vector<std::filesystem::path> out;
  for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
    PWSTR raw = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr) {
      out.emplace_back(std::wstring(raw));
    }
    ::CoTaskMemFree(raw);
  }
  return out;
}

}  // namespace zuv::platform
