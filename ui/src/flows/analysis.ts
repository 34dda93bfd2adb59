// The analysis run (scan, benchmark, the model's analysis, the first script),
// the results screen's selection changes, and the way back to a new run.
import { parse_analysis_reply } from "../format";
import { config_bonus, hardware_ceiling, is_preselected, measured_score } from "../score";
import { PROFILE_KEY, type FlowContext, type PagePatch } from "../state";
import type { AnalysisReply, GeneratedScripts, Optimization, SystemScan } from "../types";
import { error_text, field, noop, scan_json } from "./common";

/** What the program answers when the analysis service says it is unavailable: the build's setting, handed to the page build. */
export const SERVICE_UNAVAILABLE = ZUV_SERVICE_UNAVAILABLE_CODE;
export const SERVICE_UNAVAILABLE_MESSAGE =
  "El servicio de análisis IA no está disponible ahora mismo. Inténtalo de nuevo en unos minutos.";

/** The handle of an optimisation in the selection; the model is asked for ids, a missing one falls back to the position. */
export const opt_id = (o: Optimization, i: number): string => (typeof o.id === "string" ? o.id : `#${i}`);

export const selected_opts = (analysis: AnalysisReply | null, selection: string[]): Optimization[] =>
  (analysis?.optimizaciones ?? []).filter((o, i) => selection.includes(opt_id(o, i)));

function generate(ctx: FlowContext, analysis: AnalysisReply, selection: string[], scan: SystemScan) {
  const chosen = selected_opts(analysis, selection).map((o) => ({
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

const scripts = (g: GeneratedScripts): PagePatch => ({ results: { script: field(g.script), maintenance: g.maintenance_script ?? null } });

export async function run_analysis(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  store.set({
    error: null,
    phase: "scanning",
    run: { step: 0, scan: null, analysis: null, bench: null, verified_score: null, instant_score: null, from_cache: false },
    results: { script: "" },
  });
  try {
    store.set({ run: { step: 1 } });
    const scan = await bridge.invoke("scan_system");
    store.set({ run: { scan, step: 2 } });
    const bench = await bridge.invoke("run_benchmarks", { scanJson: scan_json(scan) });
    const actual = measured_score(scan, bench);
    store.set({ run: { bench, instant_score: actual, step: 3 } });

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
    store.set({ run: { analysis, from_cache: result.from_cache === true, response_ms: Number(result.response_time_ms) || 0 } });
    bridge.invoke("get_cache_stats").then((cache_stats) => store.set({ run: { cache_stats } }), noop);

    const selection = reply.optimizaciones.flatMap((o, i) => (is_preselected(o) ? [opt_id(o, i)] : []));
    store.set({ run: { step: 4 }, results: { selection } });
    store.set(scripts(await generate(ctx, analysis, selection, scan)));

    store.set({ run: { step: 5 } });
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
  const { run, results } = store.get();
  if (run.analysis === null || run.scan === null || results.regenerating) return;
  const selection = results.selection.includes(id) ? results.selection.filter((x) => x !== id) : [...results.selection, id];
  store.set({ results: { selection, regenerating: true } });
  try {
    store.set(scripts(await generate(ctx, run.analysis, selection, run.scan)));
  } catch (e) {
    store.set({ error: error_text(e) });
  }
  store.set({ results: { regenerating: false } });
}

export function new_analysis(ctx: FlowContext): void {
  ctx.store.set({
    phase: "idle",
    error: null,
    run: { analysis: null, scan: null, bench: null, from_cache: false, step: 0, revealed_count: 0 },
    results: { script: "", script_shown: false },
    apply: { output: "" },
    reboot: { pending: false },
  });
}

export function choose_profile(ctx: FlowContext, id: string): void {
  ctx.store.set({ profile: id });
  ctx.storage.set(PROFILE_KEY, id);
}
