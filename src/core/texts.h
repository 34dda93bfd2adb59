#pragma once

// Texts shared by every subsystem. "{}" marks where a value goes.

#include <string_view>

namespace zuv::core::texts {

// What a command answers when its work stopped unexpectedly.
inline constexpr std::string_view kInternalError = "Error interno: {}";

}  // namespace zuv::core::texts
