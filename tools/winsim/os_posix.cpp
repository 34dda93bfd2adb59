#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "os.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace winsim {

namespace fs = std::filesystem;

std::string invoked_name(int argc, char** argv) {
  if (argc < 1) return "winsim";
  return fs::path(argv[0]).filename().string();
}

fs::path sibling_tool(const std::string& argv0, const std::string& name) {
  if (auto folder = zuv::platform::get_env("ZUV_WINDOWS_TOOLS")) return fs::path(*folder) / name;
  return fs::path(argv0).parent_path() / name;
}

zuv::Status install_tool(const fs::path& folder, const std::string& name) {
  auto self = zuv::platform::current_exe_path();
  if (!self) return zuv::error("cannot tell where winsim is");
  for (const std::string& link : {name, name + ".exe"}) {
    std::error_code ec;
    fs::remove(folder / link, ec);
    fs::create_symlink(*self, folder / link, ec);
    if (ec) return zuv::error((folder / link).string() + ": " + ec.message());
  }
  return {};
}

namespace {

struct ProcStat {
  char state = 0;
  std::uint32_t parent = 0;
};

// The state letter and parent of a process, from /proc/<pid>/stat. A process
// that ends between the open and the read fails the read (ESRCH): it no
// longer runs.
std::optional<ProcStat> read_stat(const fs::path& folder) {
  auto bytes = zuv::platform::read_whole_file(folder / "stat");
  if (!bytes) return std::nullopt;
  const std::string& stat = *bytes;
  // The command name sits in parentheses and may hold blanks: read after it.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  ProcStat result;
  if (!(rest >> state >> result.parent) || state.empty()) return std::nullopt;
  result.state = state[0];
  return result;
}

// A process that has ended but not been reaped yet no longer runs.
bool is_running(std::uint32_t pid) {
  auto stat = read_stat(fs::path("/proc") / std::to_string(pid));
  return stat && stat->state != 'Z' && stat->state != 'X';
}

std::multimap<std::uint32_t, std::uint32_t> children_by_parent() {
  std::multimap<std::uint32_t, std::uint32_t> result;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_stat(entry.path());
    if (stat && stat->state != 'Z' && stat->state != 'X') {
      result.emplace(stat->parent, static_cast<std::uint32_t>(std::stoul(name)));
    }
  }
  return result;
}

}  // namespace

std::vector<std::uint32_t> end_processes(std::uint32_t pid, bool tree) {
  if (pid == 0 || !is_running(pid)) return {};
  // Stop the root first so it cannot start new children while we look.
  ::kill(static_cast<pid_t>(pid), SIGSTOP);
  std::vector<std::uint32_t> order{pid};
  if (tree) {
    auto children = children_by_parent();
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto [first, last] = children.equal_range(order[i]);
      for (auto it = first; it != last; ++it) order.push_back(it->second);
    }
  }
  std::vector<std::uint32_t> ended;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (::kill(static_cast<pid_t>(*it), SIGKILL) == 0) ended.push_back(*it);
  }
  return ended;
}

bool process_running(std::uint32_t pid) { return pid != 0 && is_running(pid); }

zuv::Status restrict_to_owner(const fs::path& folder) {
  if (::chmod(folder.c_str(), 0700) != 0) return zuv::error(std::strerror(errno));
  return {};
}

std::optional<std::string> folder_grant(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return "*S-1-22-1-" + std::to_string(info.st_uid) + ":(OI)(CI)F";
}

void use_binary_stdio() {}

void wait_forever() {
  for (;;) ::pause();
}

}  // namespace winsim
