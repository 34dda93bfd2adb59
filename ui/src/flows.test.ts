import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Update, UpdateEvent } from "./bridge";
import * as flow from "./flows";
import { deferred, fake_bridge, fake_native, flow_context, memory_storage, SAMPLE_SCAN, type Handler } from "./testing";
import type { AnalysisReply, BenchmarkResult, SystemScan } from "./types";

// SAMPLE_SCAN: ceiling 93, bonus 5. The benchmark's parts are 15 + 10 + 12.5,
// so the measured score is 42.5 + 5 → 43 and the expected one 43 + 20 = 63.
const SCAN = SAMPLE_SCAN;
const BENCH: BenchmarkResult = { cpu_events_per_sec: 3000, ram_mb_per_sec: 11000, disk_iops: 140000, measured: true, missing_tools: [] };
// After the apply: bonus 25; the CPU part re-measured at the reference gives 30 + 10 + 12.5 + 25 → 78.
const FRESH: SystemScan = { ...SCAN, cpu_governor: "high-performance", dirty_ratio: 5, hugepages: "always" };
const PARTIAL: BenchmarkResult = { cpu_events_per_sec: 6000, ram_mb_per_sec: 1, disk_iops: 1, measured: true, missing_tools: [] };

const REPLY: AnalysisReply = {
  analisis: "Plan equilibrado y Nagle activo.",
  score_actual: 12,
  score_optimizado: 99,
  optimizaciones: [
    { id: "plan", titulo: "Plan de alto rendimiento", descripcion: "d1", categoria: "CPU", riesgo: "bajo", aplicar: true, comando_preview: "powercfg /s x" },
    { id: "pagefile", titulo: "Pagefile fijo", descripcion: "d2", categoria: "RAM", riesgo: "medio", aplicar: true, comando_preview: "" },
    { id: "nagle", titulo: "Nagle off", descripcion: "d3", categoria: "Red", riesgo: "bajo", aplicar: true, comando_preview: "reg add" },
    { id: "trim", titulo: "TRIM", descripcion: "d4", categoria: "Storage", riesgo: "bajo", aplicar: false },
  ],
};

function native(extra: Record<string, Handler> = {}) {
  let scans = 0;
  return fake_native({
    scan_system: () => (scans++ === 0 ? SCAN : FRESH),
    run_benchmarks: () => BENCH,
    analyze_system: () => ({ analysis_json: "Aquí va:\n" + JSON.stringify(REPLY), from_cache: false, response_time_ms: 2345 }),
    get_cache_stats: () => ({ hit_count: 3, miss_count: 1, hit_rate: 0.75, pinned_params: {} }),
    generate_script: () => ({ script: "Set-Power 1", maintenance_script: "Optimize-Volume C" }),
    execute_script: () => "ok: 3 cambios",
    execute_maintenance_script: () => new Promise(() => {}),
    run_benchmarks_partial: () => PARTIAL,
    ...extra,
  });
}

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("start-up chain", () => {
  test("without the reboot flag: idle at once, header line, immediate post-reboot check with the start scan", async () => {
    const lost = [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }];
    const bridge = native({ check_post_reboot: () => lost });
    const { ctx, store } = flow_context(bridge);
    const chain = flow.start_up(ctx);
    expect(store.get().phase).toBe("idle");
    await chain;
    expect(store.get().idle_header).toEqual({ cpu: "AMD Ryzen 7 5800X", ram: "16 GB RAM", system: "windows 10.0.22631" });
    expect(store.get().idle_scan).toEqual(SCAN);
    expect(store.get().lost).toEqual(lost);
    expect(bridge.calls.find((c) => c[0] === "check_post_reboot")![1]).toEqual({ scanJson: JSON.stringify(SCAN) });
    expect(bridge.names().filter((n) => n === "scan_system")).toHaveLength(1);
  });

  test.each([
    ["nothing lost", [], "ok"],
    ["one setting lost", [{ key: "k", label: "L", expected: "1", current: "0" }], "lost"],
  ] as const)("with the flag, %s: the check waits 12 s for a fresh scan, then the flag goes", async (_name, lost, verdict) => {
    const bridge = native({ check_post_reboot: () => lost });
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(bridge, {}, storage);
    const chain = flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(store.get().post_reboot_checking).toBe(true);
    expect(bridge.names().filter((n) => n === "scan_system")).toHaveLength(1);
    expect(bridge.names()).not.toContain("check_post_reboot");
    await vi.advanceTimersByTimeAsync(1);
    await chain;
    expect(bridge.calls.find((c) => c[0] === "check_post_reboot")![1]).toEqual({ scanJson: JSON.stringify(FRESH) });
    expect(store.get()).toMatchObject({ post_reboot_checking: false, post_reboot_verdict: verdict, lost });
    expect(storage.data).toEqual({});
  });

  test("with the flag, a failed fresh scan ends the checking and keeps the flag", async () => {
    let n = 0;
    const bridge = native({ scan_system: () => (n++ === 0 ? SCAN : Promise.reject("No se pudo escanear")) });
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(bridge, {}, storage);
    const chain = flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(12_000);
    await chain;
    expect(store.get()).toMatchObject({ post_reboot_checking: false, post_reboot_verdict: null });
    expect(storage.data).toEqual({ zuv_needs_reboot: "1" });
  });

  test("a failed first scan ends the chain; lists, phase and the update still come", async () => {
    const update = { version: "1.0.9", body: null, date: null, download_and_install: async () => {} } satisfies Update;
    const bridge = fake_bridge({ get_sessions: () => [{ id: "1" }], list_rollbacks: () => [{ filename: "r.ps1" }] }, update);
    const { ctx, store } = flow_context(bridge);
    await flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get()).toMatchObject({ phase: "idle", idle_header: null, update, sessions: [{ id: "1" }], rollbacks: [{ filename: "r.ps1" }] });
    expect(bridge.names()).not.toContain("check_post_reboot");
  });

  test("a page without a way to the program says so once and makes no call", async () => {
    const bridge = Object.assign(native(), { transport: "none" as const });
    const { ctx, store } = flow_context(bridge);
    await flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(bridge.calls).toEqual([]);
    expect(store.get()).toMatchObject({ phase: "idle", error: "bridge_missing_token" });
  });
});

describe("analysis run", () => {
  test("five steps, the page's own scores, the preselection, one script request, then results after 450 ms", async () => {
    const bridge = native();
    const { ctx, store } = flow_context(bridge, { profile: "gaming", error: "old" });
    const steps: number[] = [];
    store.subscribe(() => steps.at(-1) !== store.get().scanStep && steps.push(store.get().scanStep));
    const run = flow.run_analysis(ctx);
    expect(store.get()).toMatchObject({ phase: "scanning", error: null });
    await vi.advanceTimersByTimeAsync(449);
    expect(store.get().phase).toBe("scanning");
    await vi.advanceTimersByTimeAsync(1);
    await run;

    const s = store.get();
    expect(steps).toEqual([0, 1, 2, 3, 4, 5]);
    expect(s.phase).toBe("results");
    expect([s.instant_score, s.analysis!.score_actual, s.analysis!.score_optimizado]).toEqual([43, 43, 63]);
    expect(s.selection).toEqual(["plan", "nagle"]);
    expect([s.script, s.maintenance, s.fromCache, s.responseMs]).toEqual(["Set-Power 1", "Optimize-Volume C", false, 2345]);
    expect(s.cache_stats).toMatchObject({ hit_rate: 0.75 });
    expect(s.revealedCount).toBe(Object.keys(SCAN).length);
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

async function results_context(extra: Record<string, Handler> = {}, patch = {}) {
  const bridge = native(extra);
  const c = flow_context(bridge, patch);
  const run = flow.run_analysis(c.ctx);
  await vi.advanceTimersByTimeAsync(450);
  await run;
  bridge.calls.length = 0;
  return { bridge, ...c };
}

describe("selection changes", () => {
  test("each change is one request; clicks while it runs are ignored", async () => {
    const pending = deferred<unknown>();
    const { bridge, ctx, store } = await results_context();
    bridge.handlers.generate_script = () => pending.promise;
    const first = flow.toggle_selection(ctx, "nagle");
    expect(store.get()).toMatchObject({ selection: ["plan"], regenerating: true });
    await flow.toggle_selection(ctx, "plan"); // ignored
    await flow.toggle_selection(ctx, "pagefile"); // ignored
    expect(store.get().selection).toEqual(["plan"]);
    pending.resolve({ script: "Set-Power 2", maintenance_script: null });
    await first;
    expect(store.get()).toMatchObject({ selection: ["plan"], regenerating: false, script: "Set-Power 2", maintenance: null });
    expect(bridge.names()).toEqual(["generate_script"]);
    expect(JSON.parse(bridge.calls[0]![1].optimizationsJson as string)).toHaveLength(1);

    bridge.handlers.generate_script = () => ({ script: "Set-Power 3", maintenance_script: null });
    await flow.toggle_selection(ctx, "pagefile");
    expect(store.get().selection).toEqual(["plan", "pagefile"]);
    expect(bridge.names()).toEqual(["generate_script", "generate_script"]);
  });

  test("a failed request keeps the change and the old script", async () => {
    const { bridge, ctx, store } = await results_context();
    bridge.handlers.generate_script = () => Promise.reject("Error de red: tiempo agotado");
    await flow.toggle_selection(ctx, "plan");
    expect(store.get()).toMatchObject({ selection: ["nagle"], script: "Set-Power 1", error: "Error de red: tiempo agotado", regenerating: false });
  });
});

describe("apply", () => {
  test("every step in order, the maintenance run not awaited, the verified score, the session, the flag", async () => {
    const { bridge, ctx, store, storage } = await results_context();
    const session_list = [{ id: "x" }];
    bridge.handlers.get_sessions = () => session_list;
    bridge.handlers.list_rollbacks = () => [{ filename: "rollback_1.ps1" }];
    await flow.apply(ctx);

    expect(bridge.names()).toEqual([
      "execute_script",
      "execute_maintenance_script",
      "scan_system",
      "save_applied_state",
      "run_benchmarks_partial",
      "save_session",
      "get_sessions",
      "list_rollbacks",
    ]);
    expect(bridge.calls[0]![1]).toEqual({ scriptContent: "Set-Power 1", scanJson: JSON.stringify(SCAN) });
    expect(bridge.calls[1]![1]).toEqual({ scriptContent: "Optimize-Volume C" });
    expect(bridge.calls[3]![1]).toEqual({ scanJson: JSON.stringify(FRESH) });
    expect(bridge.calls[4]![1]).toEqual({ scanJson: JSON.stringify(FRESH), categoriesJson: '["CPU","Red"]' });
    expect(bridge.calls[5]![1]).toEqual({
      // The clock started at 07.250 and the run's pause took 450 ms.
      session: {
        id: String(Date.parse("2026-12-14T13:38:07.700Z")),
        timestamp: "2026-12-14T13:38:07.700Z",
        score_before: 43,
        score_after: 78,
        optimizations_applied: ["Plan de alto rendimiento", "Nagle off"],
        scan_summary: "gov:high-performance swap:60 dirty:5%",
      },
    });
    const s = store.get();
    expect(s).toMatchObject({ phase: "done", reboot_pending: true, verified_score: 78, maintenance_status: "running", apply_output: "ok: 3 cambios" });
    expect(s.bench).toEqual({ ...BENCH, cpu_events_per_sec: 6000 });
    expect(s.sessions).toBe(session_list);
    expect(storage.data).toEqual({ zuv_needs_reboot: "1" });
  });

  test("only Red applied: the partial benchmark is still asked for with [\"Red\"]", async () => {
    const { bridge, ctx } = await results_context();
    await flow.toggle_selection(ctx, "plan");
    await flow.apply(ctx);
    expect(bridge.calls.find((c) => c[0] === "run_benchmarks_partial")![1].categoriesJson).toBe('["Red"]');
  });

  test("side steps that fail change nothing: the run's scan and result stand in, an empty answer reads as success", async () => {
    const { ctx, store } = await results_context({
      execute_script: () => "",
      generate_script: () => ({ script: "s", maintenance_script: null }),
    });
    const { bridge } = { bridge: ctx.bridge as ReturnType<typeof native> };
    bridge.handlers.scan_system = () => Promise.reject("x");
    bridge.handlers.save_applied_state = () => Promise.reject("x");
    bridge.handlers.run_benchmarks_partial = () => Promise.reject("x");
    bridge.handlers.save_session = () => Promise.reject("x");
    await flow.apply(ctx);
    // The run's scan and benchmark again: 43.
    expect(store.get()).toMatchObject({ phase: "done", verified_score: 43, apply_output: "apply_success_log", maintenance_status: "idle", error: null });
  });

  test("a refused script goes back to results with everything intact, no session, no flag", async () => {
    const { bridge, ctx, store, storage } = await results_context({ execute_script: () => Promise.reject("Script rechazado: línea 1") });
    const before = store.get();
    await flow.apply(ctx);
    expect(bridge.names()).toEqual(["execute_script"]);
    expect(store.get()).toMatchObject({ phase: "results", error: "Script rechazado: línea 1", selection: before.selection, script: before.script, analysis: before.analysis });
    expect(storage.data).toEqual({});
  });

  test("a refused apply, then an accepted one: the refusal's text is gone from the applying and done screens", async () => {
    const refusal = "Autenticación cancelada.";
    const { bridge, ctx, store } = await results_context({ execute_script: () => Promise.reject(refusal) });
    await flow.apply(ctx);
    expect(store.get()).toMatchObject({ phase: "results", error: refusal });

    const running = deferred<string>();
    bridge.handlers.execute_script = () => running.promise;
    const second = flow.apply(ctx);
    expect(store.get()).toMatchObject({ phase: "applying", error: null });
    running.resolve("ok");
    await second;
    expect(store.get()).toMatchObject({ phase: "done", error: null });
  });

  test("a maintenance run of an earlier apply does not report on the later one", async () => {
    const first = deferred<unknown>();
    const { bridge, ctx, store } = await results_context();
    bridge.handlers.execute_maintenance_script = () => first.promise;
    await flow.apply(ctx);
    bridge.handlers.execute_maintenance_script = () => new Promise(() => {});
    await flow.apply(ctx);
    first.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get().maintenance_status).toBe("running");
  });
});

describe("reboot", () => {
  test("reboot starts the countdown at 60, which stops at 0; cancel removes it", async () => {
    const { bridge, ctx, store } = await results_context({ reboot_system: () => null, cancel_reboot: () => null });
    store.set({ reboot_pending: true });
    await flow.reboot_now(ctx);
    expect(store.get()).toMatchObject({ countdown: 60, reboot_pending: false });
    for (let i = 0; i < 61; i++) flow.countdown_tick(ctx);
    expect(store.get().countdown).toBe(0);
    await flow.cancel_reboot(ctx);
    expect(store.get().countdown).toBeNull();
    expect(bridge.names()).toEqual(["reboot_system", "cancel_reboot"]);
  });

  test("a refused reboot keeps the card and shows the text", async () => {
    const { ctx, store } = await results_context({ reboot_system: () => Promise.reject("No se pudo programar el reinicio") });
    store.set({ reboot_pending: true });
    await flow.reboot_now(ctx);
    expect(store.get()).toMatchObject({ countdown: null, reboot_pending: true, error: "No se pudo programar el reinicio" });
  });

  test("later drops the flag, so the next start checks at once", () => {
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(fake_bridge(), { reboot_pending: true }, storage);
    flow.reboot_later(ctx);
    expect([store.get().reboot_pending, storage.data]).toEqual([false, {}]);
  });
});

describe("update", () => {
  function offering(run: (on: (e: UpdateEvent) => void) => Promise<void>): Update {
    return { version: "1.0.9", body: "Arreglos", date: null, download_and_install: (on) => run(on ?? (() => {})) };
  }

  test("progress events fill the bar, then the program restarts", async () => {
    const seen: [number, number, string][] = [];
    const bridge = fake_bridge();
    const { ctx, store } = flow_context(bridge, { update_open: true });
    store.set({
      update: offering(async (on) => {
        on({ event: "Started", data: { contentLength: 3_145_728 } });
        on({ event: "Progress", data: { chunkLength: 1_048_576 } });
        seen.push([store.get().downloaded, store.get().total, store.get().update_state]);
        on({ event: "Progress", data: {} });
        on({ event: "Progress", data: { chunkLength: 2_097_152 } });
        on({ event: "Finished" });
        seen.push([store.get().downloaded, store.get().total, store.get().update_state]);
      }),
    });
    await flow.install_update(ctx);
    expect(seen).toEqual([
      [1_048_576, 3_145_728, "downloading"],
      [3_145_728, 3_145_728, "done"],
    ]);
    expect(bridge.names()).toEqual(["plugin:process|restart"]);
  });

  test("a size of 0 leaves the total unknown", async () => {
    const { ctx, store } = flow_context(fake_bridge());
    store.set({ update: offering(async (on) => on({ event: "Started", data: { contentLength: 0 } })) });
    await flow.install_update(ctx);
    expect(store.get().total).toBe(0);
  });

  test("a refused package closes the dialog with the text", async () => {
    const bridge = fake_bridge();
    const { ctx, store } = flow_context(bridge, { update_open: true });
    store.set({ update: offering(() => Promise.reject("La firma no es válida")) });
    await flow.install_update(ctx);
    expect(store.get()).toMatchObject({ update_state: "idle", update_open: false, error: "La firma no es válida" });
    expect(bridge.names()).toEqual([]);
  });
});

describe("report export", () => {
  test("file name from the UTC time; the saved path is announced", async () => {
    const { bridge, ctx, alerts } = await results_context({ export_report: () => "C:\\Users\\ana\\zuv-quillon-report-2026-12-14T13-38-07.txt" });
    await flow.export_report(ctx);
    const args = bridge.calls[0]![1] as { content: string; filename: string };
    expect(args.filename).toBe("zuv-quillon-report-2026-12-14T13-38-07.txt");
    expect(args.content.split("\n")[0]).toBe("╔" + "═".repeat(54) + "╗");
    expect(args.content).toContain("Score actual: 43/100");
    expect(alerts).toEqual(["✦ Reporte Quillon guardado en:\nC:\\Users\\ana\\zuv-quillon-report-2026-12-14T13-38-07.txt"]);
  });

  test("a refused export shows the banner and no alert", async () => {
    const { ctx, store, alerts } = await results_context({ export_report: () => Promise.reject("Nombre de archivo inválido") });
    await flow.export_report(ctx);
    expect([store.get().error, alerts]).toEqual(["Nombre de archivo inválido", []]);
  });
});

describe("idle panels", () => {
  test("re-apply: the lost list is sent, the rollbacks listed afresh, a fresh scan checked, the answer is the new list", async () => {
    const lost = [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }];
    const row = (n: number) => ({ filename: `rollback_${n}.ps1`, timestamp: n, date_human: `día ${n}` });
    const rollbacks = [row(2), row(1)];
    const bridge = native({ reapply_lost_opts: () => "ok", check_post_reboot: () => [], list_rollbacks: () => rollbacks });
    const { ctx, store } = flow_context(bridge, { lost, error: "old", rollbacks: [row(1)] });
    await flow.reapply_lost(ctx);
    expect(bridge.names()).toEqual(["reapply_lost_opts", "list_rollbacks", "scan_system", "check_post_reboot"]);
    expect(bridge.calls[0]![1]).toEqual({ lostJson: JSON.stringify(lost) });
    expect(store.get()).toMatchObject({ lost: [], reapplying: false, error: null, rollbacks });
  });

  test("a re-apply whose rollback list cannot be read keeps the old list", async () => {
    const old = [{ filename: "rollback_1.ps1", timestamp: 1, date_human: "día 1" }];
    const bridge = native({ reapply_lost_opts: () => "ok", list_rollbacks: () => Promise.reject("ilegible") });
    const { ctx, store } = flow_context(bridge, { lost: [{ key: "k", label: "L", expected: "1", current: "0" }], rollbacks: old });
    await flow.reapply_lost(ctx);
    expect(store.get()).toMatchObject({ rollbacks: old, lost: [], error: null });
  });

  test("restore: the restored machine is scanned and recorded as the state to keep, then the alert", async () => {
    const bridge = native({ execute_rollback: () => "ok", scan_system: () => FRESH });
    const { ctx, store, alerts } = flow_context(bridge, { error: "old" });
    await flow.restore_rollback(ctx, "rollback_1.ps1");
    expect(bridge.calls).toEqual([
      ["execute_rollback", { filename: "rollback_1.ps1" }],
      ["scan_system", {}],
      ["save_applied_state", { scanJson: JSON.stringify(FRESH) }],
    ]);
    expect(alerts).toEqual(["rollback_success_alert"]);
    expect(store.get()).toMatchObject({ restoring: false, error: null });
  });

  const refused: Record<string, Handler> = { execute_rollback: () => Promise.reject("Rollback no encontrado") };
  const unscanned: Record<string, Handler> = { execute_rollback: () => "ok", scan_system: () => Promise.reject("x") };
  test.each([
    ["a refused restore records nothing and shows its text", refused, ["execute_rollback"], [], "Rollback no encontrado"],
    ["a failed scan after the restore keeps the old record, the restore still succeeded", unscanned, ["execute_rollback", "scan_system"], ["rollback_success_alert"], null],
  ] as const)("%s", async (_name, handlers, names, shown, error) => {
    const bridge = native(handlers);
    const { ctx, store, alerts } = flow_context(bridge);
    await flow.restore_rollback(ctx, "rollback_1.ps1");
    expect([bridge.names(), alerts, store.get().error, store.get().restoring]).toEqual([names, shown, error, false]);
  });

  test("a failed re-apply keeps the list and shows the text", async () => {
    const lost = [{ key: "k", label: "L", expected: "1", current: "0" }];
    const { ctx, store } = flow_context(native({ reapply_lost_opts: () => Promise.reject("Cancelado por el usuario") }), { lost });
    await flow.reapply_lost(ctx);
    expect(store.get()).toMatchObject({ lost, reapplying: false, error: "Cancelado por el usuario" });
  });

  const ITEMS = [
    { id: "Run::A", name: "A", location: "Run", trust: "Safe", enabled: true },
    { id: "Run::B", name: "B", location: "Run", trust: "Review", enabled: true },
    { id: "Run::C", name: "C", location: "Run", trust: "Orphan", enabled: true },
    { id: "Run::D", name: "D", location: "Run", trust: "NeverTouch", enabled: true },
  ];

  test("startup programs: Safe and Orphan preselected, switched off one by one in selection order, message kept over the reload", async () => {
    const switched: string[] = [];
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: (a) => void switched.push(`${a.id}=${a.enabled}`) });
    const { ctx, store } = flow_context(bridge);
    await flow.load_startup(ctx);
    expect(store.get().startup_selection).toEqual(["Run::A", "Run::C"]);
    flow.toggle_startup(ctx, "Run::A");
    flow.toggle_startup(ctx, "Run::B");
    flow.toggle_startup(ctx, "Run::A");
    await flow.disable_startup(ctx);
    expect(switched).toEqual(["Run::C=false", "Run::B=false", "Run::A=false"]);
    expect(store.get().startup_message).toBe("3 programas de inicio desactivados. Se notará en el próximo arranque.");
    expect(bridge.names().at(-1)).toBe("list_startup_items");
    await flow.load_startup(ctx);
    expect(store.get().startup_message).toBeNull();
  });

  test.each([
    [1, "1 programa de inicio desactivado. Se notará en el próximo arranque."],
    [2, "2 programas de inicio desactivados. Se notará en el próximo arranque."],
  ])("%i switched off reads %s", async (n, message) => {
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: () => "ok" });
    const { ctx, store } = flow_context(bridge, { startup_selection: ["Run::A", "Run::B"].slice(0, n) });
    await flow.disable_startup(ctx);
    expect(store.get().startup_message).toBe(message);
  });

  test("entries already switched off are never preselected", async () => {
    const items = [
      { id: "Run::A", name: "A", location: "Run", trust: "Safe", enabled: false },
      { id: "Run::B", name: "B", location: "Run", trust: "Orphan", enabled: false },
      { id: "Run::C", name: "C", location: "Run", trust: "Orphan", enabled: true },
      { id: "Run::D", name: "D", location: "Run", trust: "Review", enabled: false },
      { id: "Run::E", name: "E", location: "Run", trust: "Safe", enabled: true },
    ];
    const bridge = fake_bridge({ list_startup_items: () => items });
    const { ctx, store } = flow_context(bridge);
    await flow.load_startup(ctx);
    expect(store.get().startup_selection).toEqual(["Run::C", "Run::E"]);
  });

  test("the first refused switch stops the loop without a reload", async () => {
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: (a) => (a.id === "Run::B" ? Promise.reject("Acceso denegado") : "ok") });
    const { ctx, store } = flow_context(bridge, { startup_selection: ["Run::A", "Run::B", "Run::C"] });
    await flow.disable_startup(ctx);
    expect(bridge.names()).toEqual(["set_startup_item_enabled", "set_startup_item_enabled"]);
    expect(store.get()).toMatchObject({ error: "Acceso denegado", startup_disabling: false, startup_message: null });
  });
});
