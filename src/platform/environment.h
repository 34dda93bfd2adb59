#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::platform {

// The variable that may hold the model API key. It is the one secret the
// program takes from its environment, so no child process is ever started
// with it: every spawn below platform/ leaves it out of the child's
// environment, whatever its case.
inline constexpr std::string_view kApiKeyVariable = "ANTHROPIC_API_KEY";

// Environment variables, as UTF-8. An unset or empty variable answers nothing;
// so does, on Windows, a value that is not valid UTF-16 (it has no UTF-8
// form, and a replaced character would make it a different value).
[[nodiscard]] std::optional<std::string> get_env(const std::string& name);
// Sets a variable, or removes it when the value is nothing; children inherit it.
void set_env(const std::string& name, const std::optional<std::string>& value);
// `text` with each %NAME% replaced by the variable's value, as Windows expands
// a command line (ExpandEnvironmentStrings): names compare without regard to
// case, and a reference to a variable that is not set stays as written.
[[nodiscard]] std::string expand_environment_references(std::string_view text);

// The program's arguments as UTF-8 (on Windows read again from the UTF-16
// command line, since the C runtime's argv uses the legacy code page).
[[nodiscard]] std::vector<std::string> program_arguments(int argc, char** argv);

// Folders. Each answers nothing when the system cannot say.
// Each of the three is first the replacement of ReplaceableRules
// (platform/replaceable_rules.h) when one is in force: only test programs and
// the test build of the program install one, so that each test has folders of
// its own; the shipped program never does.
// Roaming application data: FOLDERID_RoamingAppData on Windows, never the
// APPDATA variable; $XDG_DATA_HOME or ~/.local/share on Linux.
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_dir();
// Local application data: on Windows the known folder FOLDERID_LocalAppData, never the
// LOCALAPPDATA variable (any program that starts this one chooses its
// environment, and the elevated program runs what it writes there), or the
// temporary folder when the system names none; on Linux, the development
// build, the LOCALAPPDATA variable, else the user's state folder
// ($XDG_STATE_HOME when absolute, else ~/.local/state under $HOME or the
// account's home), created 0700 where missing and answered only when it is a
// real folder (no link) of this user that others cannot enter (an existing
// one of the user's is closed to them). Never a folder under the temporary
// folder, which every user shares.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_dir();
// The user's profile folder: FOLDERID_Profile on Windows, never the
// USERPROFILE variable; $HOME on Linux.
[[nodiscard]] std::optional<std::filesystem::path> user_profile_dir();
// The temporary folder (GetTempPathW; $TMPDIR or /tmp). Always answers.
[[nodiscard]] std::filesystem::path temp_dir();
// The running executable's full path.
[[nodiscard]] std::optional<std::filesystem::path> current_exe_path();

// The running process's own user as a SID text ("S-1-5-21-..."), read from
// its token, never from the environment; on Linux the Unix user as Samba maps
// it, "S-1-22-1-{uid}". Nothing when the system cannot say.
[[nodiscard]] std::optional<std::string> current_user_sid();

// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// UTF-8 text to a path and back, the same on both builds.
[[nodiscard]] std::filesystem::path path_from_utf8(const std::string& text);
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

namespace detail {
// The backend's folders, without the replacements.
[[nodiscard]] std::optional<std::filesystem::path> system_roaming_app_data_dir();
[[nodiscard]] std::optional<std::filesystem::path> system_local_app_data_dir();
[[nodiscard]] std::optional<std::filesystem::path> system_user_profile_dir();
}  // namespace detail

}  // namespace zuv::platform
