#pragma once

// How every child of the Windows build is given its streams (spawn and the
// browser pipe's spawn). Only inside spawn_lock(): the child's ends are
// inheritable.

#include <windows.h>

#include "common/result.h"
#include "platform/process.h"
#include "platform/win32/handle.h"

namespace zuv::platform::detail {

// One stream of a child: the end it is handed (inheritable, closed once it
// has started) and ours of a pipe (never inheritable; none otherwise).
struct PlannedStream {
  Handle child_end;
  Handle parent_end;
};

// A pipe whose one end the child is handed: the one it reads from with
// `child_reads`, else the one it writes to.
[[nodiscard]] Result<PlannedStream> plan_pipe(bool child_reads);

// The child's standard input, output and error: the null device, a pipe, or
// a copy of ours (none when we have none).
struct ChildStreams {
  PlannedStream in;
  PlannedStream out;
  PlannedStream err;
};
[[nodiscard]] Result<ChildStreams> plan_streams(Stdio in, Stdio out, Stdio err);

// The start-up information that hands the child `streams`.
[[nodiscard]] STARTUPINFOW startup_info(const ChildStreams& streams);

}  // namespace zuv::platform::detail
