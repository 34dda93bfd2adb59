#include "safety/post_reboot.h"

#include "app/process_helpers.h"
#include "platform/environment.h"

namespace zuv::safety {
namespace {

constexpr std::uint64_t kPowershellLimitSecs = 8;
constexpr std::string_view kNoExePath = "No se pudo obtener la ruta de Zuv: ";
// The platform answers no reason of its own when it cannot name the executable.
constexpr std::string_view kNoExePathReason = "el sistema no indica la ruta del ejecutable";

}  // namespace

std::string runonce_set_command(std::string_view exe_path) {
  return "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
         "-Name '" +
         std::string(kRunOnceValueName) + "' -Value '\"" + app::escape_ps_single_quotes(exe_path) +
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
    if (!exe) return error(std::string(kNoExePath) + std::string(kNoExePathReason));
    command = runonce_set_command(platform::path_to_utf8(*exe));
  } else {
    command = runonce_remove_command();
  }
  // The entry is best effort: the outcome of the run is not examined.
  (void)app::run_powershell(command, kPowershellLimitSecs);
  return {};
}

}  // namespace zuv::safety
