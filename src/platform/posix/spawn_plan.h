#pragma once

// How every child of the POSIX build is set up and started (spawn and the
// browser pipe's spawn): its streams, any further descriptor it is handed,
// its process group and its environment.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.h"
#include "platform/posix/fd.h"
#include "platform/process.h"

namespace zuv::platform::detail {

// One child's posix_spawn file actions and attributes, and the child's ends
// of its pipes, held until it has started. Every set-up call is checked: a
// child must not start without the stream, descriptor or group it was meant
// to have (a standard output left on ours, say), so each step fails with the
// system's text of its failing call, and a plan that failed is not started.
class SpawnPlan {
 public:
  SpawnPlan();
  ~SpawnPlan();
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // Our ends of the standard streams that are pipes; none for the others.
  struct Ends {
    Fd in;
    Fd out;
    Fd err;
  };
  // Gives the child its standard input, output and error: the null device,
  // a pipe, or ours.
  [[nodiscard]] Result<Ends> streams(Stdio in, Stdio out, Stdio err);
  // A pipe whose other end the child finds as its descriptor `target` (above
  // the standard streams, planned after them); answers our end.
  [[nodiscard]] Result<Fd> pipe_to(int target, bool child_reads);
  // The child leads a new process group, so the group can be ended whole.
  [[nodiscard]] Status new_process_group();
  // Starts `file` (searched in PATH with `search_path`) with the arguments
  // `program` and `args` and this process's environment for children plus
  // `extra_env`; the child's ends close once it has started or failed to.
  [[nodiscard]] Result<pid_t> start(const std::string& file, bool search_path,
                                    const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::vector<std::string>& extra_env);

 private:
  [[nodiscard]] Result<Fd> stream(Stdio mode, int target, bool child_reads);
  [[nodiscard]] Result<Fd> pipe(int target, bool child_reads, bool move_above_targets);

  posix_spawn_file_actions_t actions_;
  int actions_error_;
  posix_spawnattr_t attributes_;
  int attributes_error_;
  std::vector<Fd> child_ends_;
};

}  // namespace zuv::platform::detail
