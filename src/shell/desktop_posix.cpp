#include "shell/loopback_shell.h"
#include "shell/startup.h"
#include "shell/window/browser.h"
#include "shell/window/gtk.h"

namespace zuv::shell {

int run_desktop_shell(const std::vector<std::string>& program_args,
                      const std::optional<std::filesystem::path>& browser) {
  if (browser) {
    return run_application(
        program_args,
        [browser = *browser](const AppContext& context, const ShellServices& services) {
          return run_browser_window(context, services, browser);
        },
        emit_to_browser_window);
  }
  return run_application(
      program_args,
      [](const AppContext& context, const ShellServices& services) {
        return run_gtk_window(context, services);
      },
      emit_to_page);
}

}  // namespace zuv::shell
