#include <cstdio>

#include "app/webview2_check.h"
#include "platform/console.h"
#include "shell/loopback_shell.h"
#include "shell/startup.h"
#include "shell/window/browser.h"
#include "shell/window/find_edge.h"

namespace zuv::shell {

int run_desktop_shell(const std::vector<std::string>& program_args,
                      const std::optional<std::filesystem::path>& browser) {
  // Its messages end in LF as on Linux, for whoever reads the stream.
  platform::write_lf_line_ends(stderr);
  app::ensure_webview2_runtime();
  return run_application(
      program_args,
      [browser](const AppContext& context, const ShellServices& services) -> Status {
        const auto found = browser ? browser : find_edge();
        if (!found) return error("Microsoft Edge was not found");
        return run_browser_window(context, services, *found);
      },
      emit_to_browser_window);
}

}  // namespace zuv::shell
