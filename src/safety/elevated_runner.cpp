/*
 * Runs a script file elevated through a generated PowerShell wrapper in a private run folder, and
 * keeps that folder tidy. run_elevated_waiting writes the wrapper, which carries the script's
 * certutil hash and an output path, then starts the launcher and waits. It then removes the
 * wrapper, reads and removes the output, and hands the code and text to elevated_outcome. Every
 * run file is named with run_file_tag, whose middle part is the process id. run_file_owner reads
 * that id back, so remove_stale_run_files deletes only files of processes no longer running.
 */
#include "safety/elevated_runner.h"

#include <atomic>
#include <vector>

#include "common/fill.h"
#include "core/fingerprint.h"
#include "core/process.h"
#include "core/quoting.h"
#include "core/state_file.h"
#include "platform/elevation.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/replaceable_rules.h"
#include "safety/rollback_store.h"
#include "safety/texts.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

// The UTF-8 byte-order mark, skipped before the tamper-marker test because the output file may
// begin with one.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Paths go into the wrapper inside single-quoted PowerShell strings, hence the quote escaping.
std::string quoted_path(const std::filesystem::path& path) {
  return core::escape_ps_single_quotes(platform::path_to_utf8(path));
}

// Accepts only 0-9 and a-f; an empty string passes, so callers check the length first.
bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The run folder's name inside the local folder.
constexpr std::string_view kRunFolder = "run";

}  // namespace

std::chrono::milliseconds elevation_wait(std::uint64_t limit_secs) {
  return platform::replaceable_rules().elevation_wait.wait_for(limit_secs);
}

Result<std::filesystem::path> run_dir() {
  auto local = core::local_app_dir();
  if (!local) return unexpected(local.error());
  return *local / kRunFolder;
}

Result<platform::OwnFolder> prepare_run_dir() {
  // Narrowed through the handle the checks were made on: a tool given the
  // folder's name would act on whatever the name led to by then.
  return core::open_local_folder({kRunFolder}, true, platform::FolderAccess::kOwnUserOnly);
}

std::string run_file_tag(std::uint64_t secs) {
  // Atomic, so concurrent runs in one process still get distinct counters; the first call yields
  // 1.
  static std::atomic<std::uint64_t> runs{0};
  return std::to_string(secs) + "_" + std::to_string(platform::current_process_id()) + "_" +
         std::to_string(++runs);
}

std::optional<std::uint32_t> run_file_owner(std::string_view name) {
  // rollback_{tag}.tmp, zuv_{tag}.ps1, zuv_rollback_{tag}.ps1, zuv_maint_{tag}.ps1,
  // zuv_{tag}_wrap.ps1, zuv_{tag}_out.txt; the tag is {seconds}_{pid}_{counter}.
  std::string_view tag;
  if (name.starts_with("rollback_") && name.ends_with(".tmp")) {
    // Drops the 9-byte prefix and the 4-byte suffix: "rollback_1_2_3.tmp" leaves "1_2_3".
    tag = name.substr(9, name.size() - 9 - 4);
  } else if (name.starts_with("zuv_")) {
    tag = name.substr(4);
    for (std::string_view kind : {"rollback_", "maint_"}) {
      if (tag.starts_with(kind)) tag.remove_prefix(kind.size());
    }
    bool known = false;
    // "_wrap.ps1" must be tried before ".ps1", or a wrapper's tag would keep "_wrap" and fail to
    // parse.
    for (std::string_view end : {"_wrap.ps1", "_out.txt", ".ps1"}) {
      if (tag.ends_with(end)) {
        tag.remove_suffix(end.size());
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t part = 0;
  std::size_t digits = 0;
  // Parses seconds_pid_counter: "1700000000_4242_3" gives the parts 1700000000, 4242 and 3. At
  // most 19 digits per part keeps each value within 64 bits, and an empty part or a fourth part is
  // refused.
  for (char c : tag) {
    if (c == '_') {
      if (digits == 0 || ++part == 3) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 19) {
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  // Exactly three non-empty parts are needed, and the id must fit in 32 bits.
  if (part != 2 || digits == 0 || parts[1] > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(parts[1]);
}

void remove_stale_run_files() {
  // Each folder held open: nothing is removed through a link at either.
  const auto clean = [](const Result<platform::OwnFolder>& folder) {
    if (!folder) return;
    auto names = folder->list();
    if (!names) return;
    for (const std::filesystem::path& name : *names) {
      const auto owner = run_file_owner(platform::path_to_utf8(name));
      // Files of this process or of a live process stay.
      if (!owner || *owner == platform::current_process_id() ||
          platform::process_is_running(*owner)) {
        continue;
      }
      // Only plain files are removed; a folder or other entry with a matching name is left.
      if (folder->entry(name) == platform::EntryType::kFile) (void)folder->remove(name);
    }
  };
  clean(core::open_local_folder({kRunFolder}, false));
  clean(open_rollbacks_folder(false));
}

Result<std::string> hash_from_certutil_output(std::string_view output) {
  const std::string decoded = text::decode_utf8_lossy(output);
  std::string_view rest = decoded;
  // The hash is on certutil's second line, so the first line is skipped; output with no newline is
  // a failure.
  const std::size_t first = rest.find('\n');
  if (first == std::string_view::npos) return error(std::string(texts::kHashFailed));
  rest.remove_prefix(first + 1);
  std::string_view line = rest.substr(0, rest.find('\n'));
  // Drops a CR only when a newline followed the line, which is the case for CRLF-terminated
  // output.
  if (line.ends_with('\r') && rest.size() > line.size()) line.remove_suffix(1);
  std::string compact;
  for (char c : text::trim(line)) {
    if (c != ' ') compact.push_back(c);
  }
  std::string hash = text::to_lower(compact);
  // SHA-256 is 32 bytes, so 64 hex digits; anything else, such as an error message, is refused.
  if (hash.size() != 64 || !is_lower_hex(hash)) return error(std::string(texts::kHashFailed));
  return hash;
}

Result<std::string> sha256_file_certutil(const std::filesystem::path& file) {
  auto ran =
      core::run_console_tool("certutil", {"-hashfile", platform::path_to_utf8(file), "SHA256"});
  if (!ran) return error(fill(texts::kCertutilMissing, {ran.error()}));
  return hash_from_certutil_output(ran->out);
}

std::string elevation_wrapper_text(const std::filesystem::path& script, std::string_view hash,
                                   const std::filesystem::path& output) {
  const std::string s = quoted_path(script);
  const std::string o = quoted_path(output);
  // The template takes the script and output paths twice each, in the order script, hash, output,
  // script, output.
  return fill(texts::kElevationWrapper, {s, hash, o, s, o});
}

std::string elevation_launch_line(const std::filesystem::path& wrapper) {
  return fill(texts::kElevationLaunch, {quoted_path(wrapper)});
}

Result<std::string> elevated_outcome(std::int32_t code, const std::string& output,
                                     std::string_view launcher_err) {
  std::string_view content = output;
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  // The marker is checked before the exit code, so a tampered run fails even when the launcher
  // exited with 0.
  if (content.starts_with(texts::kTamperMarker)) return error(std::string(texts::kTampered));
  if (code == 0) return output;
  // Both codes are answered as a cancelled authentication rather than a script failure.
  if (code == 5 || code == 1223) return error(std::string(texts::kAuthCancelled));
  return error(fill(texts::kScriptFailed,
                    {std::to_string(code), output, text::decode_utf8_lossy(launcher_err)}));
}

Result<std::string> run_elevated(const std::filesystem::path& script, std::uint64_t limit_secs,
                                 const std::string& hash) {
  return run_elevated_waiting(script, limit_secs, hash, elevation_wait(limit_secs));
}

Result<std::string> run_elevated_waiting(const std::filesystem::path& script,
                                         std::uint64_t limit_secs, const std::string& hash,
                                         std::chrono::milliseconds wait) {
  const std::string tag = run_file_tag(core::now_unix_secs());
  auto folder = prepare_run_dir();
  if (!folder) return error(fill(texts::kWrapperNotWritten, {folder.error()}));
  const std::filesystem::path output_name = "zuv_" + tag + "_out.txt";
  const std::filesystem::path wrapper_name = "zuv_" + tag + "_wrap.ps1";
  const std::filesystem::path output = folder->path() / output_name;
  const std::filesystem::path wrapper = folder->path() / wrapper_name;
  const auto remove_in_folder = [&](const std::filesystem::path& name) {
    (void)folder->remove(name);
  };

  if (auto written = folder->write(wrapper_name, elevation_wrapper_text(script, hash, output));
      !written) {
    return error(fill(texts::kWrapperNotWritten, {written.error()}));
  }
  auto started =
      platform::start_elevation_launcher({"-ExecutionPolicy", "Bypass", "-NonInteractive",
                                          "-Command", elevation_launch_line(wrapper)});
  if (!started) return error(fill(texts::kLauncherMissing, {started.error()}));
  // Waits at most `wait`, which tests may set shorter than limit_secs.
  auto exited = core::await_tool(std::move(*started), wait, &platform::end_elevation_launcher);
  // The wrapper is removed as soon as the wait ends, whether it timed out or not.
  remove_in_folder(wrapper_name);
  if (!exited && exited.error() == core::kTimedOut) {
    remove_in_folder(output_name);
    // The limit is named in whole minutes: 300 gives 5, 2400 gives 40, and 90 would give 1.
    return error(fill(texts::kTimedOut, {std::to_string(limit_secs / 60)}));
  }
  if (!exited) return error(fill(texts::kWaitFailed, {exited.error()}));
  // The elevated side wrote the file; a link planted in its place is not read.
  auto bytes = folder->read(output_name, {.own_file_only = true, .max_bytes = std::nullopt});
  const std::string text =
      bytes ? core::text_or_nothing(std::move(*bytes)).value_or(std::string()) : std::string();
  remove_in_folder(output_name);
  return elevated_outcome(exited->exit_code, text, exited->err);
}

void remove_quietly(const std::filesystem::path& path) { (void)platform::remove_file(path); }

}  // namespace zuv::safety
