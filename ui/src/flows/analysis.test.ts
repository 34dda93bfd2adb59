import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, flow_context, type Handler } from "../testing";
import { BENCH, native, results_context, SCAN } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("analysis run", () => {
  test("five steps, the page's own scores, the preselection, one script request, then results after 450 ms", async () => {
    const bridge = native();
    const { ctx, store } = flow_context(bridge, { profile: "gaming", error: "old" });
    const steps: number[] = [];
    store.subscribe(() => steps.at(-1) !== store.get().run.step && steps.push(store.get().run.step));
    const run = flow.run_analysis(ctx);
    expect(store.get()).toMatchObject({ phase: "scanning", error: null });
    await vi.advanceTimersByTimeAsync(449);
    expect(store.get().phase).toBe("scanning");
    await vi.advanceTimersByTimeAsync(1);
    await run;

    const { phase, run: r, results } = store.get();
    expect(steps).toEqual([0, 1, 2, 3, 4, 5]);
    expect(phase).toBe("results");
    expect([r.instant_score, r.analysis!.score_actual, r.analysis!.score_optimizado]).toEqual([43, 43, 63]);
    expect(results.selection).toEqual(["plan", "nagle"]);
    expect([results.script, results.maintenance, r.from_cache, r.response_ms]).toEqual(["Set-Power 1", "Optimize-Volume C", false, 2345]);
    expect(r.cache_stats).toMatchObject({ hit_rate: 0.75 });
    expect(r.revealed_count).toBe(Object.keys(SCAN).length);
    expect(bridge.names()).toEqual(["scan_system", "run_benchmarks", "analyze_system", "get_cache_stats", "generate_script"]);
    expect(bridge.calls[2]![1]).toEqual({ scanJson: JSON.stringify(SCAN), benchJson: JSON.stringify(BENCH), profile: "gaming" });
    expect(bridge.calls[4]![1]).toEqual({
      optimizationsJson: JSON.stringify([
        { titulo: "Plan de alto rendimiento", descripcion: "d1", comando_preview: "powercfg /s x" },
        { titulo: "Nagle off", descripcion: "d3", comando_preview: "reg add" },
      ]),
      scanJson: JSON.stringify(SCAN),
      profile: "gaming",
    });
  });

  test.each<[string, Record<string, Handler>, string]>([
    ["the service-unavailable code", { analyze_system: () => Promise.reject("SERVICE_UNAVAILABLE") }, flow.SERVICE_UNAVAILABLE_MESSAGE],
    ["another command error, unchanged", { run_benchmarks: () => Promise.reject("Error interno: benchmarks") }, "Error interno: benchmarks"],
    ["a reply without braces", { analyze_system: () => ({ analysis_json: "sin datos", from_cache: false, response_time_ms: 1 }) }, "No se pudo parsear: sin datos"],
    [
      "a reply without its list",
      { analyze_system: () => ({ analysis_json: '{"analisis":"x"}', from_cache: false, response_time_ms: 1 }) },
      'No se pudo parsear: {"analisis":"x"}',
    ],
    ["a script refused by the policy", { generate_script: () => Promise.reject("Script rechazado por la política de seguridad:\nlínea 3") }, "Script rechazado por la política de seguridad:\nlínea 3"],
  ])("%s ends the run on the idle screen with the banner text", async (_name, handlers, banner) => {
    const { ctx, store } = flow_context(native(handlers));
    await flow.run_analysis(ctx);
    expect(store.get()).toMatchObject({ phase: "idle", error: banner });
  });
});

describe("selection changes", () => {
  test("each change is one request; clicks while it runs are ignored", async () => {
    const pending = deferred<unknown>();
    const { bridge, ctx, store } = await results_context();
    bridge.handlers.generate_script = () => pending.promise;
    const first = flow.toggle_selection(ctx, "nagle");
    expect(store.get().results).toMatchObject({ selection: ["plan"], regenerating: true });
    await flow.toggle_selection(ctx, "plan"); // ignored
    await flow.toggle_selection(ctx, "pagefile"); // ignored
    expect(store.get().results.selection).toEqual(["plan"]);
    pending.resolve({ script: "Set-Power 2", maintenance_script: null });
    await first;
    expect(store.get().results).toMatchObject({ selection: ["plan"], regenerating: false, script: "Set-Power 2", maintenance: null });
    expect(bridge.names()).toEqual(["generate_script"]);
    expect(JSON.parse(bridge.calls[0]![1].optimizationsJson as string)).toHaveLength(1);

    bridge.handlers.generate_script = () => ({ script: "Set-Power 3", maintenance_script: null });
    await flow.toggle_selection(ctx, "pagefile");
    expect(store.get().results.selection).toEqual(["plan", "pagefile"]);
    expect(bridge.names()).toEqual(["generate_script", "generate_script"]);
  });

  test("a failed request keeps the change and the old script", async () => {
    const { bridge, ctx, store } = await results_context();
    bridge.handlers.generate_script = () => Promise.reject("Error de red: tiempo agotado");
    await flow.toggle_selection(ctx, "plan");
    expect(store.get()).toMatchObject({ results: { selection: ["nagle"], script: "Set-Power 1", regenerating: false }, error: "Error de red: tiempo agotado" });
  });
});
