#pragma once

// `zuv --serve`: the page and its bridge over HTTP on the loopback
// interface, for any browser to open; a window with no screen of its own.

#include <cstdint>
#include <memory>

#include "shell/window/window.h"

namespace zuv::shell {

// Opening binds 127.0.0.1:port (0: any free port) with a new token and
// prints "zuv serving http://127.0.0.1:PORT/#token=TOKEN"; it runs until the
// process is ended. The bridge's HTTP handler takes a body that is a JSON
// object (else 400), hands the call to the dispatcher on one thread in
// arrival order, and answers {"ok":true,"value":<value>} or
// {"ok":false,"error":"<text>"}; events go to every open `GET /events`.
[[nodiscard]] std::unique_ptr<Window> make_loopback_shell(std::uint16_t port);

}  // namespace zuv::shell
