#include <cstdio>

#include "app/webview2_check.h"
#include "platform/console.h"
#include "shell/loopback_shell.h"
#include "shell/startup.h"
#include "shell/window_edge.h"

namespace zuv::shell {

int run_desktop_shell(const std::vector<std::string>& program_args) {
  // Its messages end in LF as on Linux, for whoever reads the stream.
  platform::write_lf_line_ends(stderr);
  app::ensure_webview2_runtime();
  return run_application(program_args, run_edge_window, emit_to_event_streams);
}

}  // namespace zuv::shell
