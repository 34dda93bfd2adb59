#pragma once
// Running a program in a job that dies with the caller, for the small Windows
// helpers of the tests (winsim_forward, zuv_with_env).

#include <windows.h>

#include <string>

namespace winsim {

// How a run went: the program's exit code, or the step that failed and the
// system's error number.
struct JobRun {
  DWORD exit_code = 9009;
  const char* failed = nullptr;
  DWORD error = 0;
};

// Runs `program` with the command line `line` and this process's standard
// streams in a job that dies with this process, so ending this one ends the
// program too, and waits for it to end.
inline JobRun run_in_job(const std::wstring& program, std::wstring line) {
  JobRun run;
  const auto failed = [&run](const char* step) {
    run.failed = step;
    run.error = ::GetLastError();
    return run;
  };
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr ||
      !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return failed("cannot make a job");
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // ERROR_INTERNAL_ERROR: the new process ended while it was being set up,
  // which Wine reports now and then under load; a second start is the cure,
  // as in the program's own spawn.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                         nullptr, nullptr, &si, &pi)) {
      break;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
      return failed("cannot start the program");
    }
    ::Sleep(100);
  }
  if (!::AssignProcessToJobObject(job, pi.hProcess)) {
    failed("cannot put the program into the job");
    ::TerminateProcess(pi.hProcess, 9009);
    return run;
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::GetExitCodeProcess(pi.hProcess, &run.exit_code);
  return run;
}

}  // namespace winsim
