/*
 * Implements the window's small commands. Each one reads its arguments through Args, then loads or
 * changes a state file through the state.h functions, starts the shutdown tool, or writes a
 * report. It answers a record, a list, a path, a text or null. Commands that only save turn their
 * Status into an answer through null_or, so success answers null and failure answers the saved
 * text. Reboot and cancel pair the post-reboot start entry with the system shutdown tool, which
 * run_shutdown starts and then waits for.
 */
#include "app/commands/small_commands.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/commands/texts.h"
#include "app/process_helpers.h"
#include "app/state.h"
#include "inspect/probe_fields.h"
#include "inspect/system_scan.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "text/text.h"

namespace zuv::app {
namespace {

using dispatch::Answer;
using dispatch::Args;

// The answer of the commands here that only write: null when the save succeeded, otherwise an
// error carrying the failing step's text.
Answer null_or(const Status& saved) {
  if (!saved) return error(saved.error());
  return dispatch::answer_null();
}

// Runs the system's shutdown tool with its output captured and waits for it
// without a time limit. A tool that cannot start or exits non-zero fails with
// `failure` holding the system's text or the tool's trimmed error output.
Status run_shutdown(std::vector<std::string> args, std::string_view failure) {
  // Standard input is null, so the tool reads nothing. Both outputs are piped so the error output
  // can be put into the failure message.
  platform::ProcessSpec spec;
  spec.program = "shutdown";
  spec.args = std::move(args);
  spec.in = platform::Stdio::kNull;
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kPipe;
  spec.hidden_window = false;
  auto child = platform::spawn(spec);
  // The {} in `failure` takes the system's text when the tool cannot start; for example,
  // kRebootFailed becomes "No se pudo programar el reinicio: " followed by that text.
  if (!child) return error(fill(failure, {child.error()}));
  auto output = (*child)->wait_with_output();
  if (!output) return error(fill(failure, {output.error()}));
  // A non-zero exit reports the tool's standard error, decoded lossily so invalid bytes still give
  // a message, and trimmed of surrounding white space.
  if (output->exit_code != 0) {
    const std::string err = text::decode_utf8_lossy(output->err);
    return error(fill(failure, {text::trim(err)}));
  }
  return {};
}

// A refused name yields the reason shown inside the report error text.
std::optional<std::string_view> refuse_report_name(std::string_view name) {
  // These refusals keep the file directly in the profile folder. For example, "a/b.txt", "c:x" and
  // ".." each yield kReportNameNotBare, and "" yields kReportNameEmpty.
  if (name.empty()) return texts::kReportNameEmpty;
  if (name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos) {
    return texts::kReportNameNotBare;
  }
  return std::nullopt;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // errno is cleared first, so a failure that sets no code is reported with EIO's text instead of
  // a stale code.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return error(std::generic_category().message(errno != 0 ? errno : EIO));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the second check makes a failed flush of the buffered bytes count as a failure
  // too. The open truncates, so an existing report of that name is overwritten.
  out.close();
  if (!out) return error(std::generic_category().message(errno != 0 ? errno : EIO));
  return {};
}

}  // namespace

Answer run_doctor(const Args& /*args*/) {
  const auto journal = load_journal();
  // A missing journal, an unreadable one and an empty one all give the same report without drift.
  if (!journal || journal->transactions.empty()) {
    return dispatch::answer(DoctorReport{false, std::string(texts::kNoTransactions)});
  }
  // The last one by position in the list, not the newest by time.
  const Transaction& last = journal->transactions.back();
  const std::string ts = std::to_string(last.ts);
  DoctorReport report;
  // has_drift is true for Planned, Applied and RollbackFailed, the states that may have left the
  // system changed without a settled outcome.
  switch (last.state) {
    case TransactionState::kPlanned:
      report = {true, fill(texts::kDoctorPlanned, {ts})};
      break;
    case TransactionState::kApplied:
      report = {true, fill(texts::kDoctorApplied, {ts, last.rollback_filename})};
      break;
    case TransactionState::kVerified:
    case TransactionState::kRolledBack:
      // Verified and RolledBack are settled. The text names the state by its journal spelling, for
      // example "Último estado: Verified (ts 42)".
      report = {false, fill(texts::kDoctorSettled, {transaction_state_name(last.state), ts})};
      break;
    case TransactionState::kRollbackFailed:
      report = {true, fill(texts::kDoctorRollbackFailed, {ts, last.rollback_filename})};
      break;
  }
  return dispatch::answer(report);
}

Answer get_sessions(const Args& /*args*/) {
  // store.json keeps sessions oldest first, so reversing the copy gives newest first.
  std::vector<Session> sessions = load_store().sessions;
  std::reverse(sessions.begin(), sessions.end());
  return dispatch::answer(sessions);
}

Answer save_session(const Args& args) {
  auto session = args.required<Session>("session");
  if (!session) return error(session.error());
  return null_or(update_store([&](Store& store) {
    store.sessions.push_back(std::move(*session));
    // Drops from the front: with 20 stored and a 21st pushed, the size is 21 > 20, so one oldest
    // entry is erased and the newest 20 remain.
    if (store.sessions.size() > kSessionLimit) {
      store.sessions.erase(store.sessions.begin(),
                           store.sessions.end() - static_cast<std::ptrdiff_t>(kSessionLimit));
    }
  }));
}

Answer clear_sessions(const Args& /*args*/) {
  return null_or(update_store([](Store& store) { store.sessions.clear(); }));
}

Answer reboot_system(const Args& /*args*/) {
  // The start entry is set before the restart is requested. If it cannot be set, no restart is
  // scheduled and its text is answered.
  if (auto entry = safety::set_post_reboot_runonce(true); !entry) return error(entry.error());
  // /r restarts, /t 60 waits 60 seconds first, and /c shows kRebootMessage as the reason.
  return null_or(run_shutdown({"/r", "/t", "60", "/c", std::string(texts::kRebootMessage)},
                              texts::kRebootFailed));
}

Answer cancel_reboot(const Args& /*args*/) {
  // Removing the entry cannot fail; the abort is asked for whatever it did.
  (void)safety::set_post_reboot_runonce(false);
  // /a aborts a pending shutdown. A failure answers kCancelRebootFailed filled with the tool's
  // text.
  return null_or(run_shutdown({"/a"}, texts::kCancelRebootFailed));
}

Answer export_report(const Args& args) {
  auto content = args.required<std::string>("content");
  if (!content) return error(content.error());
  auto filename = args.required<std::string>("filename");
  if (!filename) return error(filename.error());

  const auto profile = platform::user_profile_dir();
  if (!profile) return error(std::string(texts::kNoHomeFolder));
  // Only a bare name: the report must land directly in the profile folder.
  if (auto reason = refuse_report_name(*filename)) {
    return error(fill(texts::kReportFailed, {*reason}));
  }
  // The checked name becomes the last path segment, and the answer is this full path converted
  // back to UTF-8.
  const std::filesystem::path target = *profile / platform::path_from_utf8(*filename);
  if (auto written = write_whole_file(target, *content); !written) {
    return error(fill(texts::kReportFailed, {written.error()}));
  }
  return dispatch::answer(platform::path_to_utf8(target));
}

Answer get_cache_stats(const Args& /*args*/) {
  const OptimizationCache cache = load_cache();
  CacheStats stats;
  stats.hit_count = cache.hit_count;
  stats.miss_count = cache.miss_count;
  // Summed wide, so counters near the 32-bit limit still give a rate in [0, 1].
  const std::uint64_t total = std::uint64_t{cache.hit_count} + cache.miss_count;
  // An empty cache rates 0 instead of dividing by zero; for example, 3 hits and 1 miss give 3 / 4
  // = 0.75.
  stats.hit_rate =
      total == 0 ? 0.0F : static_cast<float>(cache.hit_count) / static_cast<float>(total);
  // Without a cached analysis, the timestamp and the text stay absent in the answer.
  if (cache.last_analysis) {
    stats.last_analysis_timestamp = cache.last_analysis->timestamp;
    stats.last_acp = cache.last_analysis->acp;
  }
  stats.hardware_id = cache.hardware_id;
  stats.pinned_params = cache.pinned_params;
  return dispatch::answer(stats);
}

Answer save_applied_state(const Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto scan = inspect::parse_scan_json(*scan_json);
  // The scan arrives as JSON text. A parse failure wraps the reader's message in kScanJsonInvalid.
  if (!scan) return error(fill(texts::kScanJsonInvalid, {scan.error()}));

  AppliedState state;
  state.timestamp = now_unix_secs();
  state.cpu_governor = scan->cpu_governor;
  state.swappiness = scan->swappiness;
  state.dirty_ratio = scan->dirty_ratio;
  state.dirty_background_ratio = scan->dirty_background_ratio;
  state.hugepages = scan->hugepages;
  state.numa_balancing = scan->numa_balancing;
  // nr_requests takes the NVMe queue depth as probe_u32 reads it from the scan, and 64 when that
  // gives nothing.
  state.nr_requests = inspect::probe_u32(scan->nvme_queue_depth).value_or(64);
  state.visual_effects = scan->visual_effects;
  state.network_throttling = scan->network_throttling;
  state.gpu_hw_scheduling = scan->gpu_hw_scheduling;
  state.menu_show_delay = scan->menu_show_delay;
  state.hpet_disabled = scan->hpet_disabled;
  state.gamedvr_enabled = scan->gamedvr_enabled;
  state.sysmain_running = scan->sysmain_running;
  state.telemetry_level = scan->telemetry_level;
  return null_or(save_applied_state_file(state));
}

Answer list_rollbacks(const Args& /*args*/) {
  return dispatch::answer(safety::list_rollback_files());
}

Answer get_corvel_opt_in(const Args& /*args*/) {
  return dispatch::answer(load_store().corvel_opt_in);
}

Answer set_corvel_opt_in(const Args& args) {
  auto value = args.required<bool>("value");
  if (!value) return error(value.error());
  const bool consent = *value;
  // The consent is saved before the confirming text is answered. A failed save answers the save's
  // text instead.
  if (auto saved = update_store([&](Store& store) { store.corvel_opt_in = consent; }); !saved) {
    return error(saved.error());
  }
  return dispatch::answer(std::string(consent ? texts::kCorvelOn : texts::kCorvelOff));
}

}  // namespace zuv::app
