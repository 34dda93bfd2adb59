#pragma once

// Small file and process helpers shared by the runs of this subsystem.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::safety {

// Creates or replaces the file with exactly `bytes`; answers the system's
// text on failure.
[[nodiscard]] Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Removes a file; a failure (or a missing file) is ignored.
void remove_quietly(const std::filesystem::path& path);

// The system's reason inside a spawn failure ("cannot start {program}: {reason}").
[[nodiscard]] std::string start_failure_reason(std::string_view spawn_error,
                                               std::string_view program);

}  // namespace zuv::safety
