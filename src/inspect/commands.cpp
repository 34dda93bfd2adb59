#include "inspect/commands.h"
#include "common/fill.h"

#include <exception>

#include "core/runtime.h"
#include "core/texts.h"
#include "inspect/benchmark.h"
#include "inspect/live_metrics.h"
#include "inspect/scanner.h"
#include "inspect/startup.h"
#include "inspect/system_scan.h"
#include "inspect/texts.h"
#include "inspect/zuvguard.h"

namespace zuv::inspect {
namespace {

dispatch::Answer benchmarks_for(const std::string& scan_json, const BenchmarkSelection& selection) {
  auto scan = parse_scan_json(scan_json);
  if (!scan) return error(fill(texts::kInvalidScanJson, {scan.error()}));
  return dispatch::answer(
      run_all_benchmarks(scan->cpu_cores, selection, command_benchmark_windows()));
}

}  // namespace

dispatch::Answer scan_system(const dispatch::Args&) {
  auto job = core::runtime().spawn_blocking([] { return collect_system_scan(); });
  return core::await_blocking(job, texts::kScanTaskFailed, [](const SystemScan& scan) {
    return dispatch::Answer(write_system_scan(scan));
  });
}

dispatch::Answer run_benchmarks(const dispatch::Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  return benchmarks_for(*scan_json, BenchmarkSelection{true, true, true});
}

dispatch::Answer run_benchmarks_partial(const dispatch::Args& args) {
  auto scan_json = args.required<std::string>("scanJson");
  if (!scan_json) return error(scan_json.error());
  auto categories_json = args.required<std::string>("categoriesJson");
  if (!categories_json) return error(categories_json.error());
  // The scan is checked first, so a bad scan is what a caller hears about.
  auto scan = parse_scan_json(*scan_json);
  if (!scan) return error(fill(texts::kInvalidScanJson, {scan.error()}));
  auto selection = selection_from_categories_json(*categories_json);
  if (!selection) return error(fill(texts::kInvalidCategoriesJson, {selection.error()}));
  return dispatch::answer(
      run_all_benchmarks(scan->cpu_cores, *selection, command_benchmark_windows()));
}

dispatch::Answer list_startup_items(const dispatch::Args&) {
  auto job = core::runtime().spawn_blocking([] { return scan_startup_items(); });
  return core::await_blocking(
      job, texts::kStartupScanFailed,
      [](const std::vector<StartupItem>& items) { return dispatch::answer(items); });
}

dispatch::Answer set_startup_item_enabled(const dispatch::Args& args) {
  auto id = args.required<std::string>("id");
  if (!id) return error(id.error());
  auto enabled = args.required<bool>("enabled");
  if (!enabled) return error(enabled.error());
  auto job = core::runtime().spawn_blocking(
      [id = *id, on = *enabled] { return toggle_startup_item(id, on); });
  return core::await_blocking(job, core::texts::kInternalError,
                              [](const Result<std::string>& done) {
                                if (!done) return dispatch::Answer(error(done.error()));
                                return dispatch::answer(*done);
                              });
}

dispatch::Answer get_live_metrics(const dispatch::Args&) {
  return dispatch::answer(live_metrics());
}

dispatch::Answer zuvguard_start_moderate(const dispatch::Args&) {
  return error(std::string(texts::kZuvGuardNotImplemented));
}

dispatch::Answer zuvguard_stop_moderate(const dispatch::Args&) {
  return dispatch::answer(std::string(texts::kZuvGuardStopped));
}

dispatch::Answer zuvguard_apply_moderate(const dispatch::Args& args) {
  // Read in full first: a malformed operation is reported as such.
  auto operation = args.required<ZuvOperation>("operacion");
  if (!operation) return error(operation.error());
  return error(std::string(texts::kZuvGuardNotImplemented));
}

dispatch::Answer zuvguard_foreground_context(const dispatch::Args&) {
  return dispatch::answer(foreground_context());
}

}  // namespace zuv::inspect
