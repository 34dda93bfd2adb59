#pragma once

#include <string>
#include <string_view>

namespace zuv::core {

// Doubles every character PowerShell reads as a single quote (the apostrophe
// and U+2018..U+201B), so the text can stand between single quotes.
[[nodiscard]] std::string escape_ps_single_quotes(std::string_view text);

}  // namespace zuv::core
