#include <cstdio>

#include "app/webview2_check.h"
#include "shell/loopback_shell.h"

namespace zuv::shell {

int run_desktop_shell() {
  app::ensure_webview2_runtime();
  std::fprintf(stderr, "Error arrancando Zuv: this build has no WebView2 window; use --serve\n");
  return 1;
}

}  // namespace zuv::shell
