#include <cstdio>

#include "shell/loopback_shell.h"

namespace zuv::shell {

int run_desktop_shell() {
  std::fprintf(stderr, "Error arrancando Zuv: this build has no desktop window; use --serve\n");
  return 1;
}

}  // namespace zuv::shell
