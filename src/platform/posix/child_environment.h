#pragma once

// The environment every child process of the POSIX build starts with.

#include <string>
#include <vector>

namespace zuv::platform::detail {

// This process's environment without the API key variable (in any case),
// with each of `extra` ("NAME=value") replacing a variable of the same name.
[[nodiscard]] std::vector<std::string> child_environment(const std::vector<std::string>& extra);

// Pointers into `entries`, ended by a null pointer, as posix_spawn takes them.
[[nodiscard]] std::vector<char*> environment_pointers(std::vector<std::string>& entries);

}  // namespace zuv::platform::detail
