#pragma once

// Runs one PowerShell script file with administrator rights behind a wrapper
// that re-checks the script's hash inside the elevated process, and turns the
// outcome into the script's output or an error text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/files.h"

namespace zuv::safety {

// Where the private run folder lies: Zuv\run under the local application
// data folder (core::local_app_dir, whose failure it answers without one).
// Nothing is created.
[[nodiscard]] Result<std::filesystem::path> run_dir();

// The private run folder (run_dir), created if missing and held open from
// the local folder down: a link on the way is refused ("{path} is a link"),
// so nothing is written into, run from or narrowed through another folder.
// Its access is narrowed through the held handle to this process's own user
// (the SID of its token, never an account the environment names), nothing
// inherited; POSIX keeps it 0700. Without a SID the list is left as it is.
[[nodiscard]] Result<platform::OwnFolder> prepare_run_dir();

// A name part that no other run shares: the Unix seconds `secs`, this
// process's id and a counter of this process, joined by "_". Every file of a
// run carries one, so two runs in the same second never meet.
[[nodiscard]] std::string run_file_tag(std::uint64_t secs);

// The process id inside a run's file name (a run copy, a wrapper, an output
// file of the run folder), or inside a stored rollback's temporary
// "rollback_{tag}.tmp"; nothing for any other name.
[[nodiscard]] std::optional<std::uint32_t> run_file_owner(std::string_view file_name);

// Removes what runs of processes that are no longer running left behind: run
// copies, wrappers and output files in the run folder, and the temporaries
// of stored rollbacks. A live process's files are never touched.
void remove_stale_run_files();

// The 64 lower-case hex digits certutil reports for the file, or
// "certutil no disponible: {reason}" / the hash failure text.
[[nodiscard]] Result<std::string> sha256_file_certutil(const std::filesystem::path& file);

// certutil's standard output to the hash: its second line, trimmed, without
// blanks, lower-cased, when that is 64 hex digits.
[[nodiscard]] Result<std::string> hash_from_certutil_output(std::string_view output);

// The wrapper script for `script`, its expected hash and the output file.
[[nodiscard]] std::string elevation_wrapper_text(const std::filesystem::path& script,
                                                 std::string_view hash,
                                                 const std::filesystem::path& output);
// The launcher's -Command text that starts `wrapper` through RunAs.
[[nodiscard]] std::string elevation_launch_line(const std::filesystem::path& wrapper);

// The answer for a launcher that exited: the tamper refusal when the output
// file (after one byte-order mark) starts with the wrapper's marker; else the
// output for code 0, "Autenticación cancelada." for 5 and 1223, the failure
// text with the code, the output and the launcher's error bytes otherwise.
[[nodiscard]] Result<std::string> elevated_outcome(std::int32_t code, const std::string& output,
                                                   std::string_view launcher_err);

// Runs `script` (already written and hashed to `hash`) elevated, waiting at
// most `limit_secs` seconds; answers the script's output or an error text.
// The wrapper and output files are removed whatever the outcome, except where
// the launcher could not start or waiting for it failed.
[[nodiscard]] Result<std::string> run_elevated(const std::filesystem::path& script,
                                               std::uint64_t limit_secs, const std::string& hash);

// run_elevated with the wait given apart from the limit that the time-out
// text names. Tests use it to reach the time-out without sitting it out.
[[nodiscard]] Result<std::string> run_elevated_waiting(const std::filesystem::path& script,
                                                       std::uint64_t limit_secs,
                                                       const std::string& hash,
                                                       std::chrono::milliseconds wait);

// How long run_elevated waits for a run with this limit: the limit itself,
// unless the test build of the program replaced it (ReplaceableRules).
[[nodiscard]] std::chrono::milliseconds elevation_wait(std::uint64_t limit_secs);

// Removes a file; a failure (or a missing file) is ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace zuv::safety
