// The page's flows that call several commands: start-up, the analysis run,
// selection changes, apply, reboot, update, report, share, and the idle
// panels' actions. Each works on the store of a FlowContext, so tests drive
// them with a fake bridge and fake timers.
import { MASCOT_PATH } from "./constants";
import { parse_analysis_reply } from "./format";
import { build_report_lines } from "./report";
import { make_score_card } from "./score_card";
import { hardware_ceiling, config_bonus, is_preselected, kernel_param_score, measured_score, merge_partial_bench, round_half_up } from "./score";
import { PROFILE_KEY, REBOOT_FLAG_KEY, type FlowContext, type IdleHeader, type PageState } from "./state";
import type { AnalysisReply, GeneratedScripts, LostOpt, Optimization, Session, SystemScan } from "./types";

/** What the program answers when the analysis service says it is unavailable: the build's setting, handed to the page build. */
export const SERVICE_UNAVAILABLE = ZUV_SERVICE_UNAVAILABLE_CODE;
export const SERVICE_UNAVAILABLE_MESSAGE =
  "El servicio de análisis IA no está disponible ahora mismo. Inténtalo de nuevo en unos minutos.";

const noop = () => {};
const field = (v: unknown): string => (v === undefined || v === null ? "" : String(v));

/** A failure as the banner shows it: an Error's message, anything else as its text. */
export const error_text = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The handle of an optimisation in the selection; the model is asked for ids, a missing one falls back to the position. */
export const opt_id = (o: Optimization, i: number): string => (typeof o.id === "string" ? o.id : `#${i}`);

export const selected_opts = (s: Pick<PageState, "analysis" | "selection">): Optimization[] =>
  (s.analysis?.optimizaciones ?? []).filter((o, i) => s.selection.includes(opt_id(o, i)));

export function idle_header_of(scan: SystemScan): IdleHeader {
  const mb = typeof scan.mem_total_mb === "number" ? scan.mem_total_mb : 0;
  return {
    cpu: field(scan.cpu_model),
    ram: `${round_half_up((mb + 512) / 1024)} GB RAM`,
    system: scan.distro_id ? `${scan.distro_id} ${field(scan.distro_version)}`.trim() : "",
  };
}

const scan_json = (scan: SystemScan) => JSON.stringify(scan);

/** After every run that stores a rollback, so the header's count and the panel list it; a failure keeps the old list. */
const refresh_rollbacks = (ctx: FlowContext) =>
  ctx.bridge.invoke("list_rollbacks").then((rollbacks) => ctx.store.set({ rollbacks }), noop);

/** Start-up chain: lists, idle screen, start scan, post-reboot check (delayed after an apply), updater check. */
export async function start_up(ctx: FlowContext): Promise<void> {
  const { store, bridge, storage } = ctx;
  if (bridge.transport === "none") {
    // Every call would fail alike: say once what the user can do about it.
    store.set({ phase: "idle", error: ctx.t("bridge_missing_token") });
    return;
  }
  const flagged = storage.get(REBOOT_FLAG_KEY) === "1";
  bridge.invoke("get_sessions").then((sessions) => store.set({ sessions }), noop);
  bridge.invoke("list_rollbacks").then((rollbacks) => store.set({ rollbacks }), noop);
  store.set({ phase: "idle" });
  bridge.check().then((update) => update && store.set({ update }), noop);

  let scan: SystemScan;
  try {
    scan = await bridge.invoke("scan_system");
  } catch {
    return;
  }
  store.set({ idle_header: idle_header_of(scan), idle_scan: scan });

  if (!flagged) {
    try {
      const lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(scan) });
      if (lost.length > 0) store.set({ lost });
    } catch {
      // Nothing to show: the idle screen simply lists nothing lost.
    }
    return;
  }
  // Right after a reboot Windows may still be restoring settings: look again a little later.
  store.set({ post_reboot_checking: true });
  await ctx.sleep(12_000);
  try {
    const fresh = await bridge.invoke("scan_system");
    const lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(fresh) });
    if (lost.length > 0) store.set({ lost });
    storage.remove(REBOOT_FLAG_KEY);
    store.set({ post_reboot_verdict: lost.length > 0 ? "lost" : "ok", post_reboot_checking: false });
  } catch {
    // The flag stays, so the next start checks again.
    store.set({ post_reboot_checking: false });
  }
}

function generate(ctx: FlowContext, analysis: AnalysisReply, selection: string[], scan: SystemScan) {
  const chosen = selected_opts({ analysis, selection }).map((o) => ({
    titulo: o.titulo,
    descripcion: o.descripcion,
    comando_preview: o.comando_preview,
  }));
  return ctx.bridge.invoke("generate_script", {
    optimizationsJson: JSON.stringify(chosen),
    scanJson: scan_json(scan),
    profile: ctx.store.get().profile,
  });
}

const scripts = (g: GeneratedScripts): Partial<PageState> => ({ script: field(g.script), maintenance: g.maintenance_script ?? null });

export async function run_analysis(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  store.set({
    error: null,
    scanStep: 0,
    phase: "scanning",
    scan: null,
    analysis: null,
    bench: null,
    verified_score: null,
    instant_score: null,
    script: "",
    fromCache: false,
  });
  try {
    store.set({ scanStep: 1 });
    const scan = await bridge.invoke("scan_system");
    store.set({ scan, scanStep: 2 });
    const bench = await bridge.invoke("run_benchmarks", { scanJson: scan_json(scan) });
    const actual = measured_score(scan, bench);
    store.set({ bench, instant_score: actual, scanStep: 3 });

    const result = await bridge.invoke("analyze_system", {
      scanJson: scan_json(scan),
      benchJson: JSON.stringify(bench),
      profile: store.get().profile,
    });
    const text = field(result.analysis_json);
    const reply = parse_analysis_reply(text);
    if (reply === null || typeof reply !== "object" || !Array.isArray(reply.optimizaciones)) {
      // Without its list the reply is no analysis the page can show.
      throw new Error("No se pudo parsear: " + Array.from(text).slice(0, 200).join(""));
    }
    const analysis: AnalysisReply = {
      ...reply,
      score_actual: actual,
      score_optimizado: Math.min(hardware_ceiling(scan), actual + Math.max(0, 25 - config_bonus(scan))),
    };
    store.set({ analysis, fromCache: result.from_cache === true, responseMs: Number(result.response_time_ms) || 0 });
    bridge.invoke("get_cache_stats").then((cache_stats) => store.set({ cache_stats }), noop);

    const selection = reply.optimizaciones.flatMap((o, i) => (is_preselected(o) ? [opt_id(o, i)] : []));
    store.set({ scanStep: 4, selection });
    store.set(scripts(await generate(ctx, analysis, selection, scan)));

    store.set({ scanStep: 5 });
    await ctx.sleep(450);
    store.set({ phase: "results" });
  } catch (e) {
    const text = error_text(e);
    store.set({ error: text === SERVICE_UNAVAILABLE ? SERVICE_UNAVAILABLE_MESSAGE : text, phase: "idle" });
  }
}

/** One tick or untick on the results screen: one new script request; ignored while one runs. */
export async function toggle_selection(ctx: FlowContext, id: string): Promise<void> {
  const { store } = ctx;
  const s = store.get();
  if (s.analysis === null || s.scan === null || s.regenerating) return;
  const selection = s.selection.includes(id) ? s.selection.filter((x) => x !== id) : [...s.selection, id];
  store.set({ selection, regenerating: true });
  try {
    store.set(scripts(await generate(ctx, s.analysis, selection, s.scan)));
  } catch (e) {
    store.set({ error: error_text(e) });
  }
  store.set({ regenerating: false });
}

// A maintenance run can outlast the next apply; only the latest one reports.
let apply_runs = 0;

export async function apply(ctx: FlowContext): Promise<void> {
  const { store, bridge, storage } = ctx;
  const s = store.get();
  if (s.scan === null) return;
  const run = ++apply_runs;
  const scan = s.scan;
  // An earlier refusal would otherwise stay on screen over this apply's success.
  store.set({ maintenance_status: "idle", phase: "applying", error: null });
  let output: unknown;
  try {
    output = await bridge.invoke("execute_script", { scriptContent: s.script, scanJson: scan_json(scan) });
  } catch (e) {
    store.set({ error: error_text(e), phase: "results" });
    return;
  }
  store.set({ apply_output: field(output) || ctx.t("apply_success_log") });

  if (s.maintenance) {
    store.set({ maintenance_status: "running" });
    bridge.invoke("execute_maintenance_script", { scriptContent: s.maintenance }).then(
      () => run === apply_runs && store.set({ maintenance_status: "done" }),
      () => run === apply_runs && store.set({ maintenance_status: "error" }),
    );
  }

  let fresh = scan;
  try {
    fresh = await bridge.invoke("scan_system");
  } catch {
    // The run's scan stands in for the fresh one.
  }
  bridge.invoke("save_applied_state", { scanJson: scan_json(fresh) }).catch(noop);

  const chosen = selected_opts(s);
  const categories = [...new Set(chosen.flatMap((o) => (o.categoria === undefined ? [] : [o.categoria])))];
  let bench = store.get().bench;
  if (categories.length > 0) {
    try {
      const partial = await bridge.invoke("run_benchmarks_partial", {
        scanJson: scan_json(fresh),
        categoriesJson: JSON.stringify(categories),
      });
      bench = merge_partial_bench(bench, partial, categories);
      store.set({ bench });
    } catch {
      // The run's benchmark result stays.
    }
  }
  const verified = bench ? measured_score(fresh, bench) : kernel_param_score(fresh);
  store.set({ verified_score: verified });

  const now = ctx.now();
  const session: Session = {
    id: String(now.getTime()),
    timestamp: now.toISOString(),
    score_before: s.analysis?.score_actual ?? 0,
    score_after: verified,
    optimizations_applied: chosen.map((o) => field(o.titulo)),
    scan_summary: `gov:${field(fresh.cpu_governor)} swap:${field(fresh.swappiness)} dirty:${field(fresh.dirty_ratio)}%`,
  };
  await bridge.invoke("save_session", { session }).catch(noop);
  await bridge.invoke("get_sessions").then((sessions) => store.set({ sessions }), noop);
  await refresh_rollbacks(ctx);

  store.set({ phase: "done", reboot_pending: true });
  storage.set(REBOOT_FLAG_KEY, "1");
}

export function new_analysis(ctx: FlowContext): void {
  ctx.store.set({
    phase: "idle",
    analysis: null,
    scan: null,
    bench: null,
    script: "",
    apply_output: "",
    error: null,
    script_shown: false,
    reboot_pending: false,
    fromCache: false,
    scanStep: 0,
    revealedCount: 0,
  });
}

export async function reboot_now(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("reboot_system");
    ctx.store.set({ reboot_pending: false, countdown: 60 });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}

export async function cancel_reboot(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("cancel_reboot");
    ctx.store.set({ countdown: null });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}

export function reboot_later(ctx: FlowContext): void {
  ctx.store.set({ reboot_pending: false });
  ctx.storage.remove(REBOOT_FLAG_KEY);
}

/** One second of the reboot countdown; it stops at 0. */
export function countdown_tick(ctx: FlowContext): void {
  const n = ctx.store.get().countdown;
  if (n !== null && n > 0) ctx.store.set({ countdown: n - 1 });
}

export function choose_profile(ctx: FlowContext, id: string): void {
  ctx.store.set({ profile: id });
  ctx.storage.set(PROFILE_KEY, id);
}

export async function install_update(ctx: FlowContext): Promise<void> {
  const { store } = ctx;
  const update = store.get().update;
  if (update === null) return;
  store.set({ update_state: "downloading", downloaded: 0 });
  try {
    await update.download_and_install((e) => {
      if (e.event === "Started") {
        const total = e.data?.contentLength;
        if (total) store.set({ total });
      } else if (e.event === "Progress") {
        store.set({ downloaded: store.get().downloaded + (e.data?.chunkLength ?? 0) });
      } else if (e.event === "Finished") {
        store.set({ update_state: "done" });
      }
    });
    store.set({ update_state: "done" });
    await ctx.bridge.restart();
  } catch (e) {
    store.set({ error: error_text(e), update_state: "idle", update_open: false });
  }
}

export function report_filename(now: Date): string {
  return `zuv-quillon-report-${now.toISOString().slice(0, 19).replace(/[:.]/g, "-")}.txt`;
}

export async function export_report(ctx: FlowContext): Promise<void> {
  const s = ctx.store.get();
  if (s.analysis === null) return;
  const now = ctx.now();
  const content = build_report_lines(s.profile, s.scan, s.analysis, s.script, ctx.t, now).join("\n");
  try {
    const path = await ctx.bridge.invoke("export_report", { content, filename: report_filename(now) });
    ctx.alert("✦ Reporte Quillon guardado en:\n" + field(path));
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}

export async function open_share(ctx: FlowContext): Promise<void> {
  const s = ctx.store.get();
  if (s.scan === null) return;
  const before = s.analysis?.score_actual ?? 0;
  const after = s.verified_score ?? s.analysis?.score_optimizado ?? 0;
  const scan = s.scan;
  const canvas = await make_score_card(
    before,
    after,
    field(scan.cpu_model),
    typeof scan.mem_total_mb === "number" ? scan.mem_total_mb : 0,
    field(scan.distro_id),
    field(scan.distro_version),
    MASCOT_PATH,
  );
  ctx.store.set({ share: { canvas, url: canvas.toDataURL("image/png"), before, after, windows: scan.distro_id === "windows" } });
}

/** The two lines of the share box. */
export function share_lines(before: number, after: number, windows: boolean): [string, string] {
  const system = windows ? "Windows" : "Linux";
  return [`My ${system} score went from ${before} to ${after}/100 with ZUV 🚀`, `Optimize yours free at brovalink.com #ZUVScore #${system}`];
}

// ------------------------------------------------------------ idle panels

export async function reapply_lost(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  store.set({ reapplying: true, error: null });
  try {
    await bridge.invoke("reapply_lost_opts", { lostJson: JSON.stringify(store.get().lost) });
    // The re-apply stored a rollback of its own.
    await refresh_rollbacks(ctx);
    const scan = await bridge.invoke("scan_system");
    let lost: LostOpt[] = [];
    try {
      lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(scan) });
    } catch {
      // An unreadable check leaves nothing listed.
    }
    store.set({ lost });
  } catch (e) {
    store.set({ error: error_text(e) });
  }
  store.set({ reapplying: false });
}

export async function restore_rollback(ctx: FlowContext, filename: string): Promise<void> {
  const { bridge } = ctx;
  ctx.store.set({ restoring: true, error: null });
  try {
    await bridge.invoke("execute_rollback", { filename });
    // What the user restored is the state to keep from now on: without a new
    // record the next start would report the restore as settings Windows lost
    // and offer to undo it, and what Windows undoes later would be measured
    // against values the user chose to leave.
    try {
      const scan = await bridge.invoke("scan_system");
      await bridge.invoke("save_applied_state", { scanJson: scan_json(scan) });
    } catch {
      // The restore itself held; the old record stays.
    }
    ctx.alert(ctx.t("rollback_success_alert"));
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
  ctx.store.set({ restoring: false });
}

export async function load_startup(ctx: FlowContext, keep_message = false): Promise<void> {
  const { store } = ctx;
  store.set(keep_message ? { startup_loading: true } : { startup_loading: true, startup_message: null });
  try {
    const items = await ctx.bridge.invoke("list_startup_items");
    store.set({
      startup_items: items,
      startup_failed: false,
      // An entry already switched off is not offered for switching off again.
      startup_selection: items.filter((i) => i.enabled && (i.trust === "Safe" || i.trust === "Orphan")).map((i) => i.id),
    });
  } catch (e) {
    store.set({ error: error_text(e), startup_failed: true });
  }
  store.set({ startup_loading: false });
}

export function toggle_startup(ctx: FlowContext, id: string): void {
  const sel = ctx.store.get().startup_selection;
  ctx.store.set({ startup_selection: sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id] });
}

const plural = (n: number) => (n === 1 ? "" : "s");

export async function disable_startup(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  const ids = store.get().startup_selection;
  store.set({ startup_disabling: true, error: null });
  try {
    for (const id of ids) await bridge.invoke("set_startup_item_enabled", { id, enabled: false });
  } catch (e) {
    store.set({ error: error_text(e), startup_disabling: false });
    return;
  }
  const n = ids.length;
  store.set({ startup_message: `${n} programa${plural(n)} de inicio desactivado${plural(n)}. Se notará en el próximo arranque.` });
  await load_startup(ctx, true);
  store.set({ startup_disabling: false });
}

export async function reactivate_startup(ctx: FlowContext, id: string): Promise<void> {
  try {
    await ctx.bridge.invoke("set_startup_item_enabled", { id, enabled: true });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
    return;
  }
  await load_startup(ctx);
}

export async function clear_history(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("clear_sessions");
    ctx.store.set({ sessions: [] });
  } catch {
    // The list stays as it was.
  }
}

export { plural };
