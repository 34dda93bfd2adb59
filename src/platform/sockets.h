#pragma once

// What the program's own listening sockets need from the system, applied to a
// socket as the system knows it (a descriptor; a SOCKET on Windows).

#include <cstdint>
#include <string>

#include "common/result.h"

namespace zuv::platform {

using NativeSocket = std::uintptr_t;

// Set before binding: the listener may take its port again at once after the
// last one on it stopped, while that one's connections still wait out their
// end, but never a port another socket listens on. POSIX: SO_REUSEADDR,
// which refuses a port with a live listener. Windows: exclusive address use,
// since SO_REUSEADDR there would let another socket bind the same port.
// Answers the system's text on failure.
[[nodiscard]] Status prepare_listener(NativeSocket socket);

// The system's description of a socket error code (errno; a Winsock code).
[[nodiscard]] std::string socket_error_text(int code);

}  // namespace zuv::platform
