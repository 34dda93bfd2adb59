#include "app/webview2_check.h"
#include "shell/loopback_shell.h"
#include "shell/startup.h"

namespace zuv::shell {

int run_desktop_shell(const std::vector<std::string>& program_args) {
  app::ensure_webview2_runtime();
  return run_application(
      program_args,
      [](const AppContext&, const ShellServices&) -> Status {
        return error("this build has no window yet; use --serve");
      },
      [](std::uint64_t, const std::string&) {});
}

}  // namespace zuv::shell
