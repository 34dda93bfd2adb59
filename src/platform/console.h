#pragma once

// The program's own standard streams and threads, where the two systems
// differ.

#include <cstddef>
#include <cstdio>
#include <functional>

#include "common/result.h"

namespace zuv::platform {

// Makes `stream` write its lines ending in LF alone, as on Linux, for a
// reader that parses them; Windows would otherwise write CR LF. Nothing to
// do on POSIX.
void write_lf_line_ends(std::FILE* stream);

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to end. Fails when the thread cannot start (`work` has then not run).
[[nodiscard]] Status run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace zuv::platform
