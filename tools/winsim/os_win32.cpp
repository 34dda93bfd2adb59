#include <windows.h>
// windows.h first: the other system headers rely on its types.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <optional>

#include "os.h"
#include "platform/environment.h"
#include "process_tree.h"

namespace winsim {

namespace fs = std::filesystem;

std::string invoked_name(int, char**) {
  // The copy's own file name: a caller may start it under any argv[0].
  auto self = zuv::platform::current_exe_path();
  if (!self) return "winsim";
  return zuv::platform::path_to_utf8(self->filename());
}

fs::path sibling_tool(const std::string&, const std::string& name) {
  auto self = zuv::platform::current_exe_path();
  fs::path folder = self ? self->parent_path() : fs::path(L".");
  return folder / zuv::platform::path_from_utf8(name + ".exe");
}

zuv::Status install_tool(const fs::path& folder, const std::string& name) {
  auto self = zuv::platform::current_exe_path();
  if (!self) return zuv::error("cannot tell where winsim is");
  fs::path target = folder / zuv::platform::path_from_utf8(name + ".exe");
  std::error_code ec;
  if (fs::exists(target, ec) && fs::equivalent(*self, target, ec)) return {};
  fs::copy_file(*self, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return zuv::error(zuv::platform::path_to_utf8(target) + ": " + ec.message());
  return {};
}

namespace {

// When the process started, as a FILETIME count; empty when it cannot be
// opened (it may be ending) or will not say.
std::optional<std::uint64_t> start_time(DWORD pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  const BOOL known = ::GetProcessTimes(h, &created, &exited, &kernel, &user);
  ::CloseHandle(h);
  if (!known) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::vector<std::uint32_t> end_processes(std::uint32_t pid, bool tree) {
  std::vector<ProcessEntry> all;
  bool exists = false;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snapshot, &entry); ok;
         ok = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == pid) exists = true;
      all.push_back({entry.th32ProcessID, entry.th32ParentProcessID,
                     tree ? start_time(entry.th32ProcessID) : std::nullopt});
    }
    ::CloseHandle(snapshot);
  }
  if (!exists) return {};
  const std::vector<std::uint32_t> order =
      tree ? process_tree(pid, all) : std::vector<std::uint32_t>{pid};
  std::vector<std::uint32_t> ended;
  // The root first, so it cannot start new children meanwhile.
  for (std::uint32_t id : order) {
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (h == nullptr) continue;
    if (::TerminateProcess(h, 1)) ended.push_back(id);
    ::CloseHandle(h);
  }
  if (!ended.empty() && ended.front() == pid) {
    ended.erase(ended.begin());
    ended.push_back(pid);
  }
  return ended;
}

bool process_running(std::uint32_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (h == nullptr) return false;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return running;
}

zuv::Status restrict_to_owner(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return zuv::error("not a folder");
  return {};
}

std::optional<std::string> folder_grant(const fs::path& folder) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::string> grant;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  void* ace = nullptr;
  if (dacl != nullptr && ::GetSecurityDescriptorControl(sd, &control, &revision) &&
      (control & SE_DACL_PROTECTED) != 0 && dacl->AceCount == 1 && ::GetAce(dacl, 0, &ace)) {
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    constexpr BYTE kInherits = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    wchar_t* sid = nullptr;
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        (allowed->Header.AceFlags & kInherits) == kInherits && allowed->Mask == FILE_ALL_ACCESS &&
        ::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid)) {
      grant = "*" + zuv::platform::path_to_utf8(fs::path(sid)) + ":(OI)(CI)F";
      ::LocalFree(sid);
    }
  }
  ::LocalFree(sd);
  return grant;
}

void use_binary_stdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void wait_forever() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace winsim
