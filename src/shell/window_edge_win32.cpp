#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/win32/wide.h"
#include "shell/event_hub.h"
#include "shell/loopback_shell.h"
#include "shell/page_life.h"
#include "shell/window_edge.h"

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kInstanceMutex[] = L"Local\\com.brovalinks.zuv.window";
constexpr wchar_t kShowEvent[] = L"Local\\com.brovalinks.zuv.show";
constexpr wchar_t kAppPaths[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// How long Edge may take to show the page at all (a first start with a new
// profile is slow), and how long the page may be away before the program ends.
constexpr auto kFirstPage = std::chrono::seconds(120);
constexpr auto kGrace = std::chrono::seconds(5);

// Held while the program runs, so a second start finds it.
HANDLE g_instance = nullptr;

// The machine-wide entry only: the program runs with administrator rights,
// and the per-user entry can be changed by any program of the user without
// them.
std::optional<std::string> app_paths_value() {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS) {
      continue;
    }
    wchar_t buffer[1024];
    DWORD size = sizeof(buffer);
    const LSTATUS read =
        ::RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size);
    ::RegCloseKey(key);
    if (read == ERROR_SUCCESS) return platform::narrow(buffer);
  }
  return std::nullopt;
}

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw != nullptr) {
    folder = fs::path(std::wstring(raw));
  }
  ::CoTaskMemFree(raw);
  return folder;
}

std::optional<fs::path> find_edge() {
  std::vector<fs::path> program_files;
  for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles}) {
    if (auto folder = known_folder(id)) program_files.push_back(*folder);
  }
  for (const fs::path& candidate : edge_candidates(app_paths_value(), program_files)) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

fs::path edge_profile() {
  fs::path base = platform::local_app_data_dir().value_or(platform::temp_dir());
  fs::path profile = base / "Zuv" / "edge";
  std::error_code ec;
  fs::create_directories(profile, ec);
  return profile;
}

Status launch_edge(const fs::path& edge, const std::vector<std::string>& args) {
  platform::ProcessSpec spec{platform::path_to_utf8(edge), args};
  spec.out = platform::Stdio::kNull;
  spec.err = platform::Stdio::kNull;
  spec.hidden_window = false;
  auto child = platform::spawn(spec);
  if (!child) return error("Microsoft Edge could not start: " + child.error());
  return {};
}

}  // namespace

Status run_edge_window(const AppContext& context, const ShellServices& services) {
  g_instance = ::CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (g_instance != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // One program at a time: the running one shows its page again.
    if (HANDLE show = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kShowEvent)) {
      ::SetEvent(show);
      ::CloseHandle(show);
    }
    return {};
  }
  const auto edge = find_edge();
  if (!edge) return error("Microsoft Edge was not found");

  ShellServices& shared = loopback_services();
  shared = services;
  shared.restart = [restart = services.restart](dispatch::Responder respond) {
    // The new program must not find this one still running.
    ::CloseHandle(g_instance);
    g_instance = nullptr;
    restart(std::move(respond));
  };
  // Edge's window is not ours to resize.
  shared.toggle_maximize = [](dispatch::Responder respond) { respond(dispatch::answer_null()); };

  auto started = start_loopback_server(0);
  if (!started) return error(started.error());
  const std::vector<std::string> args =
      edge_arguments(context, started->page_url(), edge_profile());
  if (Status opened = launch_edge(*edge, args); !opened) return opened;
  std::thread([server = started->server.get()] { server->serve_forever(); }).detach();

  if (HANDLE show = ::CreateEventW(nullptr, FALSE, FALSE, kShowEvent)) {
    std::thread([show, edge = *edge, args] {
      while (::WaitForSingleObject(show, INFINITE) == WAIT_OBJECT_0) (void)launch_edge(edge, args);
    }).detach();
  }

  PageLife life(PageLife::Clock::now(), kFirstPage, kGrace);
  while (!life.over(loopback_events().open_streams() > 0, PageLife::Clock::now())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The page has gone. Every state file is whole on disk; the server's and
  // the runtime's threads simply end with the process.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace zuv::shell
