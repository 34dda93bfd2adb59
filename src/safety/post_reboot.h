#pragma once

// The start entry that brings the program back once after the next logon:
// the RunOnce value ZuvPostReboot of the current user, holding the quoted
// path of the executable.

#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::safety {

inline constexpr std::string_view kRunOnceValueName = "ZuvPostReboot";

// The PowerShell command that sets the entry to `exe_path` in double quotes.
[[nodiscard]] std::string runonce_set_command(std::string_view exe_path);
// The PowerShell command that removes the entry; quiet when it is absent.
[[nodiscard]] std::string runonce_remove_command();

// Sets (enable) or removes the entry through PowerShell, waiting up to 8
// seconds; whether PowerShell managed it is not examined. Fails only when the
// executable's path cannot be determined:
// "No se pudo obtener la ruta de Zuv: {reason}".
[[nodiscard]] Status set_post_reboot_runonce(bool enable);

}  // namespace zuv::safety
