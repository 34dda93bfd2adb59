#pragma once

// The texts the shell itself writes. "{}" marks where a value goes.

#include <string_view>

namespace zuv::shell::texts {

// The standard-error line of a program that could not start.
inline constexpr std::string_view kStartFailed = "Error arrancando Zuv: {}";

}  // namespace zuv::shell::texts
