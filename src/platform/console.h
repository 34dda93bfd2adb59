#pragma once

// The program's own standard streams and threads, where the two systems
// differ.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace zuv::platform {

// Makes `stream` write its lines ending in LF alone, as on Linux, for a
// reader that parses them; Windows would otherwise write CR LF. Nothing to
// do on POSIX.
void write_lf_line_ends(std::FILE* stream);

// Shows a start failure's text where the user sees it. On Windows the
// program has no console: a message box, unless its error stream goes to a
// pipe or a file, whose reader has the text already. Nothing on POSIX, where
// the error stream is where the user looks. The replaceable rules'
// start_failures, when set, receives the text instead.
void show_start_failure(std::string_view text);

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to end. Fails when the thread cannot start (`work` has then not run).
[[nodiscard]] Status run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace zuv::platform
