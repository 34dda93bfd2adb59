#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/bridge/shell_calls.h"

namespace zuv::shell {

// Gives the shell its updater: the release manifest at the configured address
// (config::update_endpoint), the configured minisign key, the work on the
// runtime's workers.
void add_updater(ShellServices& services, ChannelEmit emit);

}  // namespace zuv::shell
