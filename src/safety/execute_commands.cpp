/*
 * Turns dispatcher commands into script runs. Running a script, a stored rollback or a maintenance
 * script happens as a job in the blocking pool. The post-reboot check and the re-apply of lost
 * settings run on the calling thread. Every command first reads its required arguments and returns
 * the argument's error at once. The pooled commands wait for their job through await_run, which
 * turns a thrown exception into the command's own failure text and passes a failed Result's error
 * through unchanged. Script parameters are pinned only after a successful execute.
 */
#include "safety/execute_commands.h"

#include <exception>
#include <vector>

#include "app/runtime.h"
#include "app/state.h"
#include "common/fill.h"
#include "inspect/scanner.h"
#include "inspect/system_scan.h"
#include "safety/execute.h"
#include "safety/lost_opts.h"
#include "safety/pinning.h"
#include "safety/texts.h"

namespace zuv::safety {
namespace {

// Awaits a blocking run; a job that did not complete answers `failed_text`
// with the runtime's description of why.
dispatch::Answer await_run(std::future<Result<std::string>>& job, std::string_view failed_text) {
  // Declared outside the try so the value outlives it; the catch returns before it would ever be
  // read.
  Result<std::string> done;
  try {
    done = job.get();
  } catch (...) {
    // job.get() rethrows whatever the job threw, and describe_failure supplies the text filled
    // into failed_text's placeholder.
    return error(fill(failed_text, {app::describe_failure(std::current_exception())}));
  }
  if (!done) return error(done.error());
  return dispatch::answer(*done);
}

}  // namespace

dispatch::Answer execute_script(const dispatch::Args& args) {
  auto script = args.required<std::string>("scriptContent");
  if (!script) return error(script.error());
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  // Parsing before spawning means a malformed scan fails without running anything; the parsed scan
  // is the state the pipeline writes its rollback for.
  auto before = inspect::parse_scan_json(*scan_json);
  if (!before) return error(fill(texts::kInvalidScanForRollback, {before.error()}));
  auto job = app::runtime().spawn_blocking(
      [script = *script, before = *before] { return run_execute_pipeline(script, before); });
  dispatch::Answer answer = await_run(job, texts::kExecuteTaskFailed);
  // The parameters come from the text as the page sent it, fence lines and all.
  if (answer) pin_script_params(*script);
  return answer;
}

dispatch::Answer execute_rollback(const dispatch::Args& args) {
  auto filename = args.required<std::string>("filename");
  if (!filename) return error(filename.error());
  auto job =
      app::runtime().spawn_blocking([name = *filename] { return execute_rollback_worker(name); });
  return await_run(job, texts::kRollbackTaskFailed);
}

dispatch::Answer execute_maintenance_script(const dispatch::Args& args) {
  auto script = args.required<std::string>("scriptContent");
  if (!script) return error(script.error());
  auto job = app::runtime().spawn_blocking(
      [script = *script] { return execute_maintenance_worker(script); });
  return await_run(job, texts::kMaintenanceTaskFailed);
}

dispatch::Answer check_post_reboot(const dispatch::Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  // Whatever cannot be read means there is nothing to report.
  const std::vector<LostOpt> none;
  auto scan = inspect::parse_scan_json(*scan_json);
  if (!scan) return dispatch::answer(none);
  auto applied = app::load_applied_state();
  if (!applied) return dispatch::answer(none);
  return dispatch::answer(detect_lost_optimizations(*applied, *scan));
}

dispatch::Answer reapply_lost_opts(const dispatch::Args& args) {
  auto lost_json = args.required<std::string>("lostJson");
  if (!lost_json) return error(lost_json.error());
  auto lost = read_lost_opts(*lost_json);
  if (!lost) return error(lost.error());
  // An empty list answers a fixed text without scanning the machine or running a script.
  if (lost->empty()) return dispatch::answer(std::string(texts::kNothingToReapply));
  // The machine as it is now serves the rollback written before the re-apply.
  const inspect::SystemScan before = inspect::collect_system_scan();
  // Runs on the calling thread rather than through the blocking pool, and unlike execute_script
  // pins no parameters.
  auto done = run_execute_pipeline(reapply_script(*lost), before);
  if (!done) return error(done.error());
  return dispatch::answer(*done);
}

}  // namespace zuv::safety
