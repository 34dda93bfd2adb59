import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { deferred } from "../testing";
import { BENCH, FRESH, native, results_context, SCAN } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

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
    expect(s).toMatchObject({ phase: "done", reboot: { pending: true }, run: { verified_score: 78 }, apply: { maintenance_status: "running", output: "ok: 3 cambios" } });
    expect(s.run.bench).toEqual({ ...BENCH, cpu_events_per_sec: 6000 });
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
    expect(store.get()).toMatchObject({ phase: "done", run: { verified_score: 43 }, apply: { output: "apply_success_log", maintenance_status: "idle" }, error: null });
  });

  test("a refused script goes back to results with everything intact, no session, no flag", async () => {
    const { bridge, ctx, store, storage } = await results_context({ execute_script: () => Promise.reject("Script rechazado: línea 1") });
    const before = store.get();
    await flow.apply(ctx);
    expect(bridge.names()).toEqual(["execute_script"]);
    expect(store.get()).toMatchObject({
      phase: "results",
      error: "Script rechazado: línea 1",
      results: { selection: before.results.selection, script: before.results.script },
      run: { analysis: before.run.analysis },
    });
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
    expect(store.get().apply.maintenance_status).toBe("running");
  });
});
