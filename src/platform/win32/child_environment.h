#pragma once

// The environment every child process of the Windows build starts with.

#include <string>
#include <vector>

namespace zuv::platform::detail {

// This process's environment block (UTF-16, each "NAME=value" ended by a NUL,
// the block by a second NUL) without the API key variable in any case, with
// each of `extra` ("NAME=value", UTF-8) replacing a variable of the same name
// in any case, for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
[[nodiscard]] std::wstring child_environment_block(const std::vector<std::string>& extra = {});

}  // namespace zuv::platform::detail
