/*
 * Builds the PowerShell commands that set or delete the current user's RunOnce value, and runs one
 * of them. set_post_reboot_runonce picks the command and looks up the executable's path only when
 * enabling.
 */
#include "safety/post_reboot.h"

#include "common/fill.h"
#include "core/process.h"
#include "core/quoting.h"
#include "platform/environment.h"
#include "safety/texts.h"

namespace zuv::safety {
namespace {

// The time limit in seconds handed to run_powershell.
constexpr std::uint64_t kPowershellLimitSecs = 8;

}  // namespace

std::string runonce_set_command(std::string_view exe_path) {
  // The path is escaped for a single-quoted PowerShell literal and wrapped in double quotes inside
  // it, so a path with spaces is stored as one quoted token.
  return "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
         "-Name '" +
         std::string(kRunOnceValueName) + "' -Value '\"" + core::escape_ps_single_quotes(exe_path) +
         "\"' -Type String -ErrorAction Stop";
}

std::string runonce_remove_command() {
  return "Remove-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
         "-Name '" +
         std::string(kRunOnceValueName) + "' -ErrorAction SilentlyContinue";
}

Status set_post_reboot_runonce(bool enable) {
  std::string command;
  if (enable) {
    auto exe = platform::current_exe_path();
    // The only failure this function reports; the removal branch cannot fail here.
    if (!exe) return error(fill(texts::kNoExePath, {texts::kNoExePathReason}));
    command = runonce_set_command(platform::path_to_utf8(*exe));
  } else {
    command = runonce_remove_command();
  }
  // The entry is best effort: the outcome of the run is not examined.
  (void)core::run_powershell(command, kPowershellLimitSecs);
  return {};
}

}  // namespace zuv::safety
