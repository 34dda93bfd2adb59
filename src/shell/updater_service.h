#pragma once

#include "shell/bridge/shell_calls.h"
#include "shell/window/window.h"

namespace zuv::shell {

// Gives the shell its updater: the release manifest at the configured address
// (config::update_endpoint), the configured minisign key, the work on the
// runtime's workers, its events to `window`'s page. Where an installer
// replaces the program, the window is closed before the program ends for it.
void add_updater(ShellServices& services, Window& window);

}  // namespace zuv::shell
