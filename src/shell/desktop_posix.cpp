#include "shell/loopback_shell.h"
#include "shell/startup.h"
#include "shell/window_gtk.h"

namespace zuv::shell {

int run_desktop_shell(const std::vector<std::string>& program_args) {
  return run_application(
      program_args,
      [](const AppContext& context, const ShellServices& services) {
        return run_gtk_window(context, services);
      },
      emit_to_page);
}

}  // namespace zuv::shell
