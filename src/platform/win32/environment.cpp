/*
 * Answers the Windows build's questions about its surroundings: variables, known per-user folders,
 * the temporary folder, the user's SID, the executable's path and the command line. Wide system
 * calls are used throughout, and their text is converted to and from UTF-8 at the edges. It also
 * builds the environment block that children start with, which is this process's variables without
 * kApiKeyVariable, with extras appended. Failing calls answer nothing or fall back to the input,
 * argv or a fixed folder; they do not report an error.
 */
#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string_view>

#include "platform/environment.h"
#include "platform/win32/child_environment.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

// The string is freed whether or not the call succeeded, because the caller owns whatever the call
// hands back.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(hr) && raw != nullptr) result = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);
  return result;
}

}  // namespace

std::wstring detail::child_environment_block(const std::vector<std::string>& extra) {
  // Names are compared ordinally while ignoring case (the final TRUE), as Windows treats variable
  // names. The size check skips the call for names of different lengths.
  auto same_name = [](std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  };
  std::vector<std::wstring> added;
  for (const std::string& entry : extra) added.push_back(widen(entry));
  // An extra without '=' gets npos from find, so its whole text counts as its name.
  std::vector<std::wstring> replaced = {widen(std::string(kApiKeyVariable))};
  for (const std::wstring& entry : added) replaced.push_back(entry.substr(0, entry.find(L'=')));
  std::wstring block;
  wchar_t* const all = ::GetEnvironmentStringsW();
  if (all != nullptr) {
    // The block is a run of NUL-ended strings closed by an empty one, and each step moves past one
    // string and its NUL.
    for (const wchar_t* entry = all; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // The names Windows keeps for each drive's folder start with '='
      // ("=C:=C:\\..."): a name's own '=' is looked for after its first
      // character.
      const std::size_t equals = text.find(L'=', 1);
      const std::wstring_view name = text.substr(0, equals);
      bool is_replaced = false;
      for (const std::wstring& other : replaced)
        is_replaced = is_replaced || same_name(name, other);
      // A matching inherited variable is dropped, so each extra appears once, after the inherited
      // ones. For example, the extra "PATH=x" drops the inherited "Path=…" and is appended as
      // "PATH=x".
      if (is_replaced) continue;
      block.append(text);
      block.push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(all);
  }
  for (const std::wstring& entry : added) {
    block.append(entry);
    block.push_back(L'\0');
  }
  // An empty block still needs its two ending NULs.
  if (block.empty()) block.push_back(L'\0');
  // The final NUL closes the block: "A=1\0" becomes "A=1\0\0".
  block.push_back(L'\0');
  return block;
}

std::optional<std::string> get_env(const std::string& name) {
  std::wstring wname = widen(name);
  DWORD size = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  // The second call answers the length without the NUL. An n of size or more means the value grew
  // between the two calls, and the read then answers nothing.
  if (n == 0 || n >= size) return std::nullopt;
  value.resize(n);
  return utf8_from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wname = widen(name);
  // An empty optional deletes the variable, and a failure of either call is not reported.
  if (value) {
    std::wstring wvalue = widen(*value);
    ::SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
  } else {
    ::SetEnvironmentVariableW(wname.c_str(), nullptr);
  }
}

std::string expand_environment_references(std::string_view text) {
  const std::wstring wide = widen(std::string(text));
  // The first try leaves room for the text and its NUL. The call answers the count it needs, NUL
  // included, so a larger answer resizes and repeats. For example, "%TEMP%" (6) expanding to 20
  // characters answers 21, and the second pass fits.
  std::wstring expanded(wide.size() + 1, L'\0');
  for (;;) {
    const DWORD needed = ::ExpandEnvironmentStringsW(wide.c_str(), expanded.data(),
                                                     static_cast<DWORD>(expanded.size()));
    // Zero means failure, so the unexpanded text is answered.
    if (needed == 0) return std::string(text);
    if (needed <= expanded.size()) {
      expanded.resize(needed - 1);  // the count includes the final null
      break;
    }
    expanded.assign(needed, L'\0');
  }
  auto utf8 = utf8_from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(expanded.data()), expanded.size()));
  return utf8 ? *utf8 : std::string(text);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::optional<std::filesystem::path> detail::system_roaming_app_data_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> detail::system_local_app_data_dir() {
  // The temporary folder stands in when the system names none (it is the
  // user's own on Windows).
  return known_folder(FOLDERID_LocalAppData).value_or(temp_dir());
}

std::optional<std::filesystem::path> detail::system_user_profile_dir() {
  return known_folder(FOLDERID_Profile);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  // A need beyond the buffer, or 0 on failure, falls back to a fixed folder.
  if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::optional<std::string> current_user_sid() {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return std::nullopt;
  const Handle token(opened);
  std::optional<std::string> sid;
  DWORD size = 0;
  (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // DWORD-sized pieces keep the TOKEN_USER record aligned.
  std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
  // The first call, with no buffer, only learns the size. If it failed for another reason, size
  // stays 0 and no SID is answered.
  if (size != 0 &&
      ::GetTokenInformation(token.get(), TokenUser, buffer.data(),
                            static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size)) {
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    // The text is allocated by the system, so it is freed once it has been copied.
    if (::ConvertSidToStringSidW(user->User.Sid, &text) && text != nullptr) {
      sid = narrow(text);
      ::LocalFree(text);
    }
  }
  return sid;
}

std::optional<std::filesystem::path> current_exe_path() {
  // The buffer doubles until the path fits, because a result equal to the buffer size means the
  // path was cut short. For example, a 300-character path reads as 260 first, then fits in 520.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The bytes are taken as UTF-8 through char8_t, not in the narrow code page. path_to_utf8 does the
// reverse.
std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace zuv::platform
