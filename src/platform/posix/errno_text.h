#pragma once

// The system's description of an errno value, shared by the POSIX
// implementations; 0 (a call that failed without saying why) reads as EIO.

#include <cerrno>
#include <cstring>
#include <string>

namespace zuv::platform::detail {

inline std::string errno_text(int code) { return std::strerror(code != 0 ? code : EIO); }

}  // namespace zuv::platform::detail
