/*
 * Windows socket setup and Winsock error text, worded by the Win32 message lookup.
 */
#include <winsock2.h>

#include "platform/sockets.h"
#include "platform/win32/wide.h"

namespace zuv::platform {

Status prepare_listener(NativeSocket socket) {
  const BOOL on = TRUE;
  // Exclusive use: no other socket may bind this address while this one holds it.
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
    return error(socket_error_text(::WSAGetLastError()));
  }
  return {};
}

std::string socket_error_text(int code) {
  return win32_error_text(static_cast<unsigned long>(code));
}

}  // namespace zuv::platform
