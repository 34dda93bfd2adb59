#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/child_environment.h"
#include "platform/posix/fd.h"
#include "text/text.h"

extern char** environ;

namespace zuv::platform {
namespace {

// A variable as Windows finds it: the exact name first, then any spelling of
// it, since Windows keeps one variable per name whatever its case.
std::optional<std::string> variable_any_case(std::string_view name) {
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view pair = *entry;
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::ascii_iequal(pair.substr(0, equals), name)) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

// The user's home: $HOME, else the account's entry; only an absolute path.
std::optional<std::filesystem::path> home_folder() {
  if (auto home = get_env("HOME"); home && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home);
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path home(found->pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

// The user's state folder ($XDG_STATE_HOME when absolute, else
// ~/.local/state), made 0700 where missing, and answered only when it is a
// real folder of this user that nobody else may enter. The local folder must
// never be one another user could make first or swap, as a name under the
// shared temporary folder is.
std::optional<std::filesystem::path> private_state_folder() {
  std::filesystem::path folder;
  if (auto xdg = get_env("XDG_STATE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    folder = *xdg;
  } else if (auto home = home_folder()) {
    folder = *home / ".local" / "state";
  } else {
    return std::nullopt;
  }
  folder = folder.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  }
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  bool private_folder =
      ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  // An existing folder of this user's that others may enter is closed to
  // them: it holds the user's own state only.
  if (private_folder && (info.st_mode & 077) != 0) private_folder = ::fchmod(fd.get(), 0700) == 0;
  if (!private_folder) return std::nullopt;
  return folder;
}

}  // namespace

std::vector<std::string> detail::child_environment(const std::vector<std::string>& extra) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    if (text::ascii_iequal(name, kApiKeyVariable)) continue;
    bool replaced = false;
    for (const std::string& added : extra) replaced = replaced || name_of(added) == name;
    if (!replaced) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

std::vector<char*> detail::environment_pointers(std::vector<std::string>& entries) {
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (std::string& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::string expand_environment_references(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto value = name.empty() ? std::nullopt : variable_any_case(name);
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // Windows keeps the reference as written and goes on after its
      // closing mark, which therefore never opens the next one.
      out.append(text.substr(open, close - open + 1));
      at = close + 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::filesystem::path> detail::system_roaming_app_data_dir() {
  if (auto xdg = get_env("XDG_DATA_HOME")) return std::filesystem::path(*xdg);
  if (auto home = get_env("HOME")) return std::filesystem::path(*home) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> detail::system_local_app_data_dir() {
  if (auto value = get_env("LOCALAPPDATA")) return std::filesystem::path(*value);
  return private_state_folder();
}

std::optional<std::filesystem::path> detail::system_user_profile_dir() {
  if (auto home = get_env("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  if (auto tmp = get_env("TMPDIR")) return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

std::optional<std::string> current_user_sid() {
  // The Unix Users authority (S-1-22-1) that Samba maps uids into.
  return "S-1-22-1-" + std::to_string(::getuid());
}

std::optional<std::filesystem::path> current_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(text);
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace zuv::platform
