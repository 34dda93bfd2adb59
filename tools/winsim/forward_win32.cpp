// winsim_forward: the system tools of a throw-away Wine prefix, for tests.
//
// The Windows build starts every system tool by its path under the system
// folder, so a test cannot hand it a stand-in by placing one elsewhere. This
// program, copied over each tool in the prefix's system folder, runs the
// stand-in of the same name from the folder ZUV_WINDOWS_TOOLS names (winsim's
// tools, or the stand-ins of a unit test) with the caller's arguments and
// standard streams, and ends with the stand-in's exit code. The stand-in runs
// in a job that dies with the forwarder, so ending the process the program
// started ends the stand-in too. The stand-in finds the forwarder's process id
// in ZUV_FORWARDER_PID.
//
//   winsim_forward --install   copies itself over the tools and has Wine run
//                              these copies instead of its own
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "job_win32.h"

namespace {

constexpr const wchar_t* kTools[] = {L"powershell", L"powercfg", L"certutil",
                                     L"icacls",     L"shutdown", L"taskkill"};

std::wstring system_folder() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

std::wstring tool_file(const std::wstring& system, const std::wstring& name) {
  if (name == L"powershell") return system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  return system + L"\\" + name + L".exe";
}

std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

// The tool this copy stands for: its file name, lower case, without ".exe".
std::wstring own_tool_name() {
  std::wstring name = own_path();
  name = name.substr(name.find_last_of(L"\\/") + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  if (name.size() > 4 && name.ends_with(L".exe")) name.resize(name.size() - 4);
  return name;
}

// The caller's command line after the program's own name, exactly as written.
const wchar_t* arguments_of(const wchar_t* line) {
  const wchar_t* p = line;
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) {
    }
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  return p;
}

int install() {
  const std::wstring system = system_folder();
  const std::wstring self = own_path();
  if (system.empty() || self.empty()) {
    std::fputs("winsim_forward: cannot tell the system folder or this program's path\n", stderr);
    return 1;
  }
  HKEY overrides = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS) {
    std::fputs("winsim_forward: cannot open Wine's DllOverrides\n", stderr);
    return 1;
  }
  int status = 0;
  for (const wchar_t* name : kTools) {
    const std::wstring target = tool_file(system, name);
    ::CreateDirectoryW((system + L"\\WindowsPowerShell").c_str(), nullptr);
    ::CreateDirectoryW((system + L"\\WindowsPowerShell\\v1.0").c_str(), nullptr);
    if (!::CopyFileW(self.c_str(), target.c_str(), FALSE)) {
      std::fprintf(stderr, "winsim_forward: cannot copy to %ls (%lu)\n", target.c_str(),
                   ::GetLastError());
      status = 1;
      continue;
    }
    // Wine prefers its own built-in tools to a file of the same name unless
    // told otherwise.
    const std::wstring value = std::wstring(name) + L".exe";
    static const wchar_t kNative[] = L"native";
    if (::RegSetValueExW(overrides, value.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(kNative), sizeof kNative) != ERROR_SUCCESS) {
      std::fprintf(stderr, "winsim_forward: cannot override %ls\n", value.c_str());
      status = 1;
    }
  }
  ::RegCloseKey(overrides);
  return status;
}

int forward(const std::wstring& name) {
  std::wstring folder(32767, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"ZUV_WINDOWS_TOOLS", folder.data(),
                                            static_cast<DWORD>(folder.size()));
  if (n == 0 || n >= folder.size()) {
    std::fprintf(stderr, "winsim_forward: ZUV_WINDOWS_TOOLS is not set (%ls)\n", name.c_str());
    return 9009;
  }
  folder.resize(n);
  const std::wstring target = folder + L"\\" + name + L".exe";
  std::wstring line = L"\"" + target + L"\"" + arguments_of(::GetCommandLineW());

  ::SetEnvironmentVariableW(L"ZUV_FORWARDER_PID", std::to_wstring(::GetCurrentProcessId()).c_str());
  const winsim::JobRun run = winsim::run_in_job(target, line);
  if (run.failed != nullptr) {
    std::fprintf(stderr, "winsim_forward: %s: %ls (%lu)\n", run.failed, target.c_str(), run.error);
    return 9009;
  }
  return static_cast<int>(run.exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring name = own_tool_name();
  if (argc == 2 && std::string(argv[1]) == "--install" && name == L"winsim_forward") {
    return install();
  }
  return forward(name);
}
