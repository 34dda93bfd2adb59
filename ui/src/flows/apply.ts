// Applying the chosen script: the maintenance run beside it, the fresh scan
// recorded as the applied state, the partial benchmark, the verified score,
// the session, and the reboot the changes wait for.
import { kernel_param_score, measured_score, merge_partial_bench } from "../score";
import { REBOOT_FLAG_KEY, type FlowContext } from "../state";
import type { Session } from "../types";
import { selected_opts } from "./analysis";
import { error_text, field, noop, refresh_rollbacks, scan_json } from "./common";

// A maintenance run can outlast the next apply; only the latest one reports.
let apply_runs = 0;

export async function apply(ctx: FlowContext): Promise<void> {
  const { store, bridge, storage } = ctx;
  const { run, results } = store.get();
  if (run.scan === null) return;
  const this_run = ++apply_runs;
  const scan = run.scan;
  // An earlier refusal would otherwise stay on screen over this apply's success.
  store.set({ apply: { maintenance_status: "idle" }, phase: "applying", error: null });
  let output: unknown;
  try {
    output = await bridge.invoke("execute_script", { scriptContent: results.script, scanJson: scan_json(scan) });
  } catch (e) {
    store.set({ error: error_text(e), phase: "results" });
    return;
  }
  store.set({ apply: { output: field(output) || ctx.t("apply_success_log") } });

  if (results.maintenance) {
    store.set({ apply: { maintenance_status: "running" } });
    bridge.invoke("execute_maintenance_script", { scriptContent: results.maintenance }).then(
      () => this_run === apply_runs && store.set({ apply: { maintenance_status: "done" } }),
      () => this_run === apply_runs && store.set({ apply: { maintenance_status: "error" } }),
    );
  }

  let fresh = scan;
  try {
    fresh = await bridge.invoke("scan_system");
  } catch {
    // The run's scan stands in for the fresh one.
  }
  bridge.invoke("save_applied_state", { scanJson: scan_json(fresh) }).catch(noop);

  const chosen = selected_opts(run.analysis, results.selection);
  const categories = [...new Set(chosen.flatMap((o) => (o.categoria === undefined ? [] : [o.categoria])))];
  let bench = store.get().run.bench;
  if (categories.length > 0) {
    try {
      const partial = await bridge.invoke("run_benchmarks_partial", {
        scanJson: scan_json(fresh),
        categoriesJson: JSON.stringify(categories),
      });
      bench = merge_partial_bench(bench, partial, categories);
      store.set({ run: { bench } });
    } catch {
      // The run's benchmark result stays.
    }
  }
  const verified = bench ? measured_score(fresh, bench) : kernel_param_score(fresh);
  store.set({ run: { verified_score: verified } });

  const now = ctx.now();
  const session: Session = {
    id: String(now.getTime()),
    timestamp: now.toISOString(),
    score_before: run.analysis?.score_actual ?? 0,
    score_after: verified,
    optimizations_applied: chosen.map((o) => field(o.titulo)),
    scan_summary: `gov:${field(fresh.cpu_governor)} swap:${field(fresh.swappiness)} dirty:${field(fresh.dirty_ratio)}%`,
  };
  await bridge.invoke("save_session", { session }).catch(noop);
  await bridge.invoke("get_sessions").then((sessions) => store.set({ sessions }), noop);
  await refresh_rollbacks(ctx);

  store.set({ phase: "done", reboot: { pending: true } });
  storage.set(REBOOT_FLAG_KEY, "1");
}
