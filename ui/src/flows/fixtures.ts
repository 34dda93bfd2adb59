// What the flows' tests share: a machine to analyse, the program's answers
// about it, and a context already on the results screen.
import { vi } from "vitest";
import { fake_native, flow_context, SAMPLE_SCAN, type Handler } from "../testing";
import type { PagePatch } from "../state";
import type { AnalysisReply, BenchmarkResult, SystemScan } from "../types";
import { run_analysis } from "./analysis";


// SAMPLE_SCAN: ceiling 93, bonus 5. The benchmark's parts are 15 + 10 + 12.5,
// so the measured score is 42.5 + 5 → 43 and the expected one 43 + 20 = 63.
export const SCAN = SAMPLE_SCAN;
export const BENCH: BenchmarkResult = { cpu_events_per_sec: 3000, ram_mb_per_sec: 11000, disk_iops: 140000, measured: true, missing_tools: [] };
// After the apply: bonus 25; the CPU part re-measured at the reference gives 30 + 10 + 12.5 + 25 → 78.
export const FRESH: SystemScan = { ...SCAN, cpu_governor: "high-performance", dirty_ratio: 5, hugepages: "always" };
export const PARTIAL: BenchmarkResult = { cpu_events_per_sec: 6000, ram_mb_per_sec: 1, disk_iops: 1, measured: true, missing_tools: [] };

export const REPLY: AnalysisReply = {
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

export function native(extra: Record<string, Handler> = {}) {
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

/** A context whose analysis run has reached the results screen; the calls so far are forgotten. */
export async function results_context(extra: Record<string, Handler> = {}, patch: PagePatch = {}) {
  const bridge = native(extra);
  const c = flow_context(bridge, patch);
  const run = run_analysis(c.ctx);
  await vi.advanceTimersByTimeAsync(450);
  await run;
  bridge.calls.length = 0;
  return { bridge, ...c };
}
