/*
 * Sets SO_REUSEADDR on a socket about to listen, and turns an errno into text, taking EIO's text
 * when the code is zero.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets.h"

namespace zuv::platform {

Status prepare_listener(NativeSocket socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    return error(socket_error_text(errno));
  }
  return {};
}

std::string socket_error_text(int code) { return std::strerror(code != 0 ? code : EIO); }

}  // namespace zuv::platform
