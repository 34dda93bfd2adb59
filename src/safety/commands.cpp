#include "safety/commands.h"

#include <exception>
#include <future>
#include <string_view>
#include <vector>

#include "common/fill.h"
#include "core/fingerprint.h"
#include "core/process.h"
#include "core/runtime.h"
#include "inspect/scanner.h"
#include "inspect/system_scan.h"
#include "inspect/texts.h"
#include "safety/applied_state.h"
#include "safety/execute.h"
#include "safety/journal.h"
#include "safety/lost_opts.h"
#include "safety/pinning.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "safety/texts.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

using dispatch::Answer;
using dispatch::Args;

// Runs the system's shutdown tool with its output captured and waits for it
// without a time limit. A tool that cannot start or exits non-zero fails with
// `failure` holding the system's text or the tool's trimmed error output.
Status run_shutdown(std::vector<std::string> args, std::string_view failure) {
  auto output = core::run_console_tool("shutdown", std::move(args));
  if (!output) return error(fill(failure, {output.error()}));
  if (output->exit_code != 0) {
    const std::string err = text::decode_utf8_lossy(output->err);
    return error(fill(failure, {text::trim(err)}));
  }
  return {};
}

// A run's answer: its text as a JSON string, or its failure.
Answer run_answer(const Result<std::string>& done) {
  if (!done) return error(done.error());
  return dispatch::answer(*done);
}

}  // namespace

Answer run_doctor(const Args& /*args*/) {
  const auto journal = journal_file().read();
  if (!journal || journal->transactions.empty()) {
    return dispatch::answer(DoctorReport{false, std::string(texts::kNoTransactions)});
  }
  // The last one by position in the list, not the newest by time.
  const Transaction& last = journal->transactions.back();
  const std::string ts = std::to_string(last.ts);
  DoctorReport report;
  switch (last.state) {
    case TransactionState::kPlanned:
      report = {true, fill(texts::kDoctorPlanned, {ts})};
      break;
    case TransactionState::kApplied:
      report = {true, fill(texts::kDoctorApplied, {ts, last.rollback_filename})};
      break;
    case TransactionState::kVerified:
    case TransactionState::kRolledBack:
      report = {false, fill(texts::kDoctorSettled, {transaction_state_name(last.state), ts})};
      break;
    case TransactionState::kRollbackFailed:
      report = {true, fill(texts::kDoctorRollbackFailed, {ts, last.rollback_filename})};
      break;
  }
  return dispatch::answer(report);
}

Answer reboot_system(const Args& /*args*/) {
  if (auto entry = set_post_reboot_runonce(true); !entry) return error(entry.error());
  return dispatch::answer_done(run_shutdown(
      {"/r", "/t", "60", "/c", std::string(texts::kRebootMessage)}, texts::kRebootFailed));
}

Answer cancel_reboot(const Args& /*args*/) {
  // Removing the entry cannot fail; the abort is asked for whatever it did.
  (void)set_post_reboot_runonce(false);
  return dispatch::answer_done(run_shutdown({"/a"}, texts::kCancelRebootFailed));
}

Answer save_applied_state(const Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto scan = inspect::parse_scan_json(*scan_json);
  if (!scan) return error(fill(inspect::texts::kInvalidScanJson, {scan.error()}));
  return dispatch::answer_done(
      applied_state_file().save(applied_state_of(*scan, core::now_unix_secs())));
}

Answer list_rollbacks(const Args& /*args*/) { return dispatch::answer(list_rollback_files()); }

Answer execute_script(const Args& args) {
  auto script = args.required<std::string>("scriptContent");
  if (!script) return error(script.error());
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto before = inspect::parse_scan_json(*scan_json);
  if (!before) return error(fill(texts::kInvalidScanForRollback, {before.error()}));
  auto job = core::runtime().spawn_blocking(
      [script = *script, before = *before] { return run_execute_pipeline(script, before); });
  Answer answer = core::await_blocking(job, texts::kExecuteTaskFailed, run_answer);
  // The parameters come from the text as the page sent it, fence lines and all.
  if (answer) pin_script_params(*script);
  return answer;
}

Answer execute_rollback(const Args& args) {
  auto filename = args.required<std::string>("filename");
  if (!filename) return error(filename.error());
  auto job =
      core::runtime().spawn_blocking([name = *filename] { return execute_rollback_worker(name); });
  return core::await_blocking(job, texts::kRollbackTaskFailed, run_answer);
}

Answer execute_maintenance_script(const Args& args) {
  auto script = args.required<std::string>("scriptContent");
  if (!script) return error(script.error());
  auto job = core::runtime().spawn_blocking(
      [script = *script] { return execute_maintenance_worker(script); });
  return core::await_blocking(job, texts::kMaintenanceTaskFailed, run_answer);
}

Answer check_post_reboot(const Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  // Whatever cannot be read means there is nothing to report.
  const std::vector<LostOpt> none;
  auto scan = inspect::parse_scan_json(*scan_json);
  if (!scan) return dispatch::answer(none);
  auto applied = applied_state_file().read();
  if (!applied) return dispatch::answer(none);
  return dispatch::answer(detect_lost_optimizations(*applied, *scan));
}

Answer reapply_lost_opts(const Args& args) {
  auto lost_json = args.required<std::string>("lostJson");
  if (!lost_json) return error(lost_json.error());
  auto lost = read_lost_opts(*lost_json);
  if (!lost) return error(lost.error());
  if (lost->empty()) return dispatch::answer(std::string(texts::kNothingToReapply));
  // The machine as it is now serves the rollback written before the re-apply.
  const inspect::SystemScan before = inspect::collect_system_scan();
  auto done = run_execute_pipeline(reapply_script(*lost), before);
  if (!done) return error(done.error());
  return dispatch::answer(*done);
}

}  // namespace zuv::safety
