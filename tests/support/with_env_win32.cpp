// zuv_with_env: runs a program with some environment variables set, for tests
// that start a Windows program from Linux under Wine.
//
// Wine gives a program started from Linux its own APPDATA, LOCALAPPDATA,
// USERPROFILE, TMP and TEMP, whatever the Linux environment says; a program
// started by a Windows program inherits its parent's. So a Linux test that
// needs the test build of the program in folders of its own starts it through
// this program:
//
//   zuv_with_env NAME=VALUE ... -- PROGRAM ARGUMENT ...
//
// An empty VALUE (NAME=) removes the variable.
//
// The program runs with this program's standard streams, in a job that dies
// with this program (ending this one ends it too), and this program ends with
// its exit code.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job_win32.h"

namespace {

// One argument as the C runtime reads it back from a command line.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

int fail(const char* what) {
  std::fprintf(stderr, "zuv_with_env: %s (%lu)\n", what, ::GetLastError());
  return 9009;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return fail("cannot read the command line");
  int i = 1;
  for (; i < count && std::wstring(argv[i]) != L"--"; ++i) {
    const std::wstring setting = argv[i];
    const std::size_t eq = setting.find(L'=');
    if (eq == 0 || eq == std::wstring::npos) {
      std::fprintf(stderr, "zuv_with_env: not NAME=VALUE: %ls\n", argv[i]);
      return 9009;
    }
    const std::wstring name = setting.substr(0, eq);
    const std::wstring value = setting.substr(eq + 1);
    if (!::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str())) {
      std::fprintf(stderr, "zuv_with_env: cannot set %ls (error %lu)\n", name.c_str(),
                   ::GetLastError());
      return 9009;
    }
  }
  if (i + 1 >= count) {
    std::fputs("usage: zuv_with_env NAME=VALUE ... -- PROGRAM ARGUMENT ...\n", stderr);
    return 9009;
  }
  const std::wstring program = argv[i + 1];
  std::wstring line;
  for (int a = i + 1; a < count; ++a) line += (line.empty() ? L"" : L" ") + quoted(argv[a]);
  ::LocalFree(argv);

  const winsim::JobRun run = winsim::run_in_job(program, line);
  if (run.failed != nullptr) {
    std::fprintf(stderr, "zuv_with_env: %s (%lu)\n", run.failed, run.error);
    return 9009;
  }
  return static_cast<int>(run.exit_code);
}
