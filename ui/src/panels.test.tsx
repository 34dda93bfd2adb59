// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { mb_progress } from "./Dialogs";
import { LangProvider } from "./lang";
import { LIVE_METRIC_ROWS, STATUS_LABELS } from "./live_metrics";
import { PageContext } from "./page_context";
import { AnalysisProgressPanel, step_percent } from "./panels/AnalysisProgressPanel";
import { CorvelConsentBanner } from "./panels/CorvelConsentBanner";
import { HistoryCard } from "./panels/HistoryCard";
import { LiveMetricsPanel } from "./panels/LiveMetricsPanel";
import { lost_heading } from "./panels/LostOptimizationsPanel";
import { ProfilePicker } from "./panels/ProfilePicker";
import { StartupItemsPanel } from "./panels/StartupItemsPanel";
import { add_log, clamp_target, type GuardLogEntry } from "./panels/ZuvGuardPanel";
import { IdleScores } from "./screens/IdleScreen";
import { bench_line, cache_line, format_iops } from "./screens/ResultsScreen";
import { fake_bridge, flow_context, type FakeBridge } from "./testing";
import type { LiveMetrics, Session } from "./types";

beforeEach(() => localStorage.setItem("zuv_lang", "es"));
afterEach(cleanup);

function show(ui: ReactNode, bridge: FakeBridge = fake_bridge()) {
  const { ctx } = flow_context(bridge);
  return render(
    <LangProvider>
      <PageContext.Provider value={ctx}>{ui}</PageContext.Provider>
    </LangProvider>,
  );
}

describe("live-metric rows", () => {
  const row = (id: string) => LIVE_METRIC_ROWS.find((r) => r.id === id)!;
  // The web view's own number format, whatever the machine's locale.
  const L = (n: number) => n.toLocaleString();
  const rate = (id: string, m: LiveMetrics) => [row(id).value(m), row(id).percent(m), row(id).status(m)];

  test.each<[string, string, LiveMetrics, [string, number, string]]>([
    ["governor", "balanced", { governor: "balanced" }, ["Balanceado", 80, "yellow"]],
    ["governor", "powersave", { governor: "powersave" }, ["Ahorro energético", 20, "red"]],
    ["governor", "ultimate-performance", { governor: "ultimate-performance" }, ["Máximo rendimiento", 100, "green"]],
    ["governor", "schedutil", { governor: "schedutil" }, ["Adaptativo (bueno)", 80, "green"]],
    ["governor", "ondemand", { governor: "ondemand" }, ["Bajo demanda", 50, "yellow"]],
    ["governor", "an unknown plan", { governor: "Mi plan" }, ["Mi plan", 20, "red"]],
    ["freq", "no maximum", { cpu_freq_mhz: 2900, cpu_max_mhz: 0 }, ["2900 MHz", 50, "yellow"]],
    ["freq", "the average wins over the current clock", { governor: "balanced", cpu_freq_mhz: 1, cpu_avg_freq_mhz: 3000, cpu_max_mhz: 4000 }, [`${L(3000)} MHz de ${L(4000)} MHz máx`, 75, "green"]],
    ["freq", "idle on a scaling plan", { governor: "high-performance", cpu_freq_mhz: 1000, cpu_max_mhz: 4000 }, [`${L(1000)} MHz — reposo, escalará automáticamente`, 25, "green"]],
    ["freq", "30 % is red", { governor: "balanced", cpu_freq_mhz: 1200, cpu_max_mhz: 4000 }, [`${L(1200)} MHz de ${L(4000)} MHz máx`, 30, "red"]],
    ["freq", "31 % is yellow", { governor: "balanced", cpu_freq_mhz: 1240, cpu_max_mhz: 4000 }, [`${L(1240)} MHz de ${L(4000)} MHz máx`, 31, "yellow"]],
    ["temp", "no sensor", { cpu_temp_celsius: 0 }, ["Sin sensor detectado", 75, "green"]],
    ["temp", "69.5 °C", { cpu_temp_celsius: 69.5 }, ["69.5°C — normal", 44, "green"]],
    ["temp", "70 °C", { cpu_temp_celsius: 70 }, ["70.0°C — cálida", 43, "yellow"]],
    ["temp", "85 °C", { cpu_temp_celsius: 85 }, ["85.0°C — caliente", 21, "red"]],
    ["temp", "95 °C", { cpu_temp_celsius: 95 }, ["95.0°C — crítica", 7, "red"]],
    ["temp", "20 °C is cut at 100 %", { cpu_temp_celsius: 20 }, ["20.0°C — fría", 100, "green"]],
    ["swap", "20", { swappiness: 20 }, ["Alta — swap 20", 80, "green"]],
    ["swap", "21", { swappiness: 21 }, ["Media — swap 21", 79, "yellow"]],
    ["swap", "41", { swappiness: 41 }, ["Baja — swap 41", 59, "red"]],
    ["dirty", "15", { dirty_ratio: 15 }, ["Óptimo — 15%", 50, "green"]],
    ["dirty", "20", { dirty_ratio: 20 }, ["Aceptable — 20%", 33, "yellow"]],
    ["dirty", "40 never below 0", { dirty_ratio: 40 }, ["Alto — 40%", 0, "red"]],
    ["nvme", "256", { nr_requests: 256 }, ["Alta — 256 peticiones", 50, "green"]],
    ["nvme", "64", { nr_requests: 64 }, ["Media — 64 peticiones", 13, "yellow"]],
    ["nvme", "1024 is cut at 100 %", { nr_requests: 1024 }, ["Alta — 1024 peticiones", 100, "green"]],
    ["nvme", "0", { nr_requests: 0 }, ["Baja — 0 peticiones", 0, "red"]],
    ["hugepages", "madvise", { hugepages: "madvise" }, ["Inteligente (madvise)", 100, "green"]],
    ["hugepages", "never", { hugepages: "never" }, ["Desactivado (never)", 60, "yellow"]],
    ["hugepages", "n/a", { hugepages: "n/a" }, ["Siempre activo — ineficiente", 15, "red"]],
  ])("%s, %s", (id, _name, m, want) => {
    expect(rate(id, m)).toEqual(want);
  });

  test("the seven rows in order, and the status labels", () => {
    expect(LIVE_METRIC_ROWS.map((r) => r.id)).toEqual(["governor", "freq", "temp", "swap", "dirty", "nvme", "hugepages"]);
    expect(STATUS_LABELS).toEqual({ red: "SIN OPTIMIZAR", yellow: "MEJORANDO", green: "ÓPTIMO" });
  });
});

describe("numbers as the page writes them", () => {
  test.each([
    [45600, "46K"],
    [800, "800"],
    [999.4, "999"],
    [1000, "1K"],
    [1499, "1K"],
  ])("%f IOPS reads %s", (v, text) => {
    expect(format_iops(v)).toBe(text);
  });

  test("the benchmark line rounds and reads null rates as 0", () => {
    expect(bench_line({ cpu_events_per_sec: 29999.5, ram_mb_per_sec: null, disk_iops: 800, measured: true })).toBe(
      "CPU: 30000 ev/s · RAM: 0 MB/s · Disco: 800 IOPS",
    );
  });

  test.each<[number, number, number, string | null]>([
    [3, 1, 0.75, "🔁 75% de coincidencia histórica con análisis anteriores de este PC"],
    [1, 1, 0.5, "🔁 50% de coincidencia histórica con análisis anteriores de este PC"],
    [1, 0, 1, null],
    [0, 0, 0, null],
  ])("%i hits and %i misses", (hits, misses, rate, line) => {
    expect(cache_line(hits, misses, rate)).toBe(line);
  });

  test.each([
    [0, 3_145_728, "0.0 / 3.0 MB"],
    [1_100_000, 3_145_728, "1.0 / 3.0 MB"],
    [1_153_434, 10_485_760, "1.1 / 10.0 MB"],
  ])("update progress %i of %i", (done, total, text) => {
    expect(mb_progress(done, total)).toBe(text);
  });

  test.each([
    [1, 3, 5, 100],
    [2, 2, 5, 50],
    [2, 2, 30, 90],
    [3, 3, 10, 30],
    [3, 3, 40, 92],
    [1, 1, 5, 60],
    [4, 4, 10, 88],
    [4, 3, 10, null],
  ])("step %i at scan_step %i after %i s: %s %", (step, scan_step, elapsed, p) => {
    expect(step_percent(step, scan_step, elapsed)).toBe(p);
  });
});

describe("idle score history", () => {
  const session = (score_after: number, id: string): Session => ({
    id,
    timestamp: "2026-12-14T09:05:07Z",
    score_before: 50,
    score_after,
    optimizations_applied: [],
    scan_summary: "",
  });

  test.each<[string, Session[], string[]]>([
    ["none", [], ["?", "Analiza tu PC para conocer su score"]],
    ["one", [session(71, "a")], ["—", "Antes de Zuv", "71", "Tras optimizar"]],
    ["58 then 71", [session(71, "b"), session(58, "a")], ["58", "Hace dos sesiones", "+13 pts", "71", "Última sesión"]],
    ["71 then 58", [session(58, "b"), session(71, "a")], ["71", "-13 pts", "58"]],
    ["equal", [session(60, "b"), session(60, "a")], ["+0 pts"]],
  ])("%s", (_name, sessions, texts) => {
    const { container } = show(<IdleScores sessions={sessions} />);
    for (const text of texts) expect(container.textContent).toContain(text);
  });

  test.each([
    [[71, 58], "rgb(248, 81, 73)"],
    [[58, 71], "rgb(0, 255, 136)"],
  ])("the difference of %j is coloured %s", ([older, newer], color) => {
    show(<IdleScores sessions={[session(newer!, "b"), session(older!, "a")]} />);
    expect(screen.getByTestId("idle-diff").style.color).toBe(color);
  });

  test("history rows: the newest five, and a 0 difference is a red 0", () => {
    const sessions = [60, 61, 62, 63, 64, 65].map((s, i) => ({ ...session(s, String(i)), score_before: 60 }));
    show(<HistoryCard sessions={sessions} onClear={() => {}} />);
    const rows = screen.getAllByTestId("history-row");
    expect(rows).toHaveLength(5);
    expect(screen.getByText("Historial · PC quedó en 60/100 tras la última sesión")).toBeTruthy();
    const chip = rows[0]!.lastElementChild!.lastElementChild as HTMLElement;
    expect([chip.textContent, chip.style.color]).toEqual(["0", "rgb(248, 81, 73)"]);
    expect(rows[1]!.textContent).toContain("+1");
  });
});

describe("small panels", () => {
  test.each([
    [1, "1 optimización se perdió tras el reinicio"],
    [2, "2 optimizaciones se perdieron tras el reinicio"],
  ])("lost heading for %i", (n, text) => {
    expect(lost_heading(n)).toBe(text);
  });

  test("a startup list of NeverTouch items only: help line, no rows, switch-off disabled", () => {
    const item = { id: "Run::SecurityHealth", name: "SecurityHealth", location: "Run", trust: "NeverTouch" as const, enabled: true };
    const props = { items: [item], selection: [], status: "idle" as const, failed: false, message: null, onToggle() {}, onDisable() {}, onReactivate() {}, onClose() {} };
    show(<StartupItemsPanel {...props} />);
    expect(screen.getByText(/Marca los programas que no necesitas/)).toBeTruthy();
    expect(screen.queryByText("SecurityHealth")).toBeNull();
    expect(screen.getByTestId("startup-footer").textContent).toBe("0 seleccionados para desactivar");
    expect(screen.getByRole("button", { name: "Desactivar seleccionados" })).toHaveProperty("disabled", true);
  });

  test.each([
    ["150", 100],
    ["-3", 0],
    ["abc", 0],
    ["", 0],
    ["42", 42],
  ])("the swappiness field typed %s stores %i", (typed, stored) => {
    expect(clamp_target(typed)).toBe(stored);
  });

  test("the ZuvGuard log keeps the newest 20, newest first", () => {
    let log: GuardLogEntry[] = [];
    for (let i = 1; i <= 21; i++) log = add_log(log, { ts: i, text: `e${i}`, kind: "info" });
    expect(log).toHaveLength(20);
    expect([log[0]!.text, log[19]!.text]).toEqual(["e21", "e2"]);
  });

  test("a stored profile outside the five marks no button, shows no hint and no chip", () => {
    const picker = show(<ProfilePicker profile="turbo" onChoose={() => {}} />);
    expect(screen.getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true")).toEqual([]);
    expect(picker.container.lastElementChild!.lastElementChild!.textContent).toBe("");
    const progress = show(<AnalysisProgressPanel scan_step={1} elapsed={0} from_cache={false} response_ms={0} profile="turbo" />);
    expect(progress.container.textContent).not.toMatch(/🎮|📡|💻|🖥️|⚖️/u);
    const known = show(<AnalysisProgressPanel scan_step={1} elapsed={0} from_cache={false} response_ms={0} profile="dev" />);
    expect(known.container.textContent).toContain("💻 Desarrollo");
  });
});

describe("panels with their own commands", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

  test.each([
    [false, false],
    [true, false],
    [null, true],
  ])("consent answered %s: banner shown %s", async (answer, shown) => {
    show(<CorvelConsentBanner />, fake_bridge({ get_corvel_opt_in: () => answer }));
    await settle();
    expect(screen.queryByText("¿Compartir tus resultados con la comunidad Corvel?") !== null).toBe(shown);
  });

  test("a failed consent leaves the banner; a decline hides it", async () => {
    let fail = true;
    const sent: unknown[] = [];
    const bridge = fake_bridge({
      get_corvel_opt_in: () => null,
      set_corvel_opt_in: (a) => (sent.push(a.value), fail ? Promise.reject("No se pudo guardar") : "ok"),
    });
    show(<CorvelConsentBanner />, bridge);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "No, gracias" }));
    await settle();
    expect(screen.getByRole("button", { name: "No, gracias" })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "No, gracias" }));
    await settle();
    expect(screen.queryByRole("button", { name: "No, gracias" })).toBeNull();
    expect(sent).toEqual([false, false]);
  });

  test.each([
    [
      "the Windows record (its fixed fields unread): only the processor's rows",
      { governor: "high-performance", cpu_freq_mhz: 4100, cpu_max_mhz: 4200, cpu_avg_freq_mhz: 4100, swappiness: 0, dirty_ratio: 0, hugepages: "n/a", nr_requests: 0, cpu_temp_celsius: 0 },
      ["governor", "freq", "temp"],
    ],
    [
      "a record whose every field was read: all seven rows",
      { governor: "schedutil", cpu_freq_mhz: 2000, cpu_max_mhz: 4200, swappiness: 10, dirty_ratio: 10, hugepages: "madvise", nr_requests: 256, cpu_temp_celsius: 55 },
      ["governor", "freq", "temp", "swap", "dirty", "nvme", "hugepages"],
    ],
  ] as const)("live metrics, %s", async (_name, record, rows) => {
    const { container } = show(<LiveMetricsPanel active />, fake_bridge({ get_live_metrics: () => record }));
    await settle();
    expect([...container.querySelectorAll("[data-row]")].map((e) => e.getAttribute("data-row"))).toEqual(rows);
    // What Windows never measures is never called unoptimised (nor optimal).
    if (rows.length === 3) {
      expect(screen.queryByText("SIN OPTIMIZAR")).toBeNull();
      expect(screen.getByText("Sin sensor detectado")).toBeTruthy();
    }
  });

  test("live metrics: a poll every 400 ms whether or not the last answered; a failed poll keeps the record; inactive stops", async () => {
    const answers: ((v: LiveMetrics) => void)[] = [];
    const fails: ((e: string) => void)[] = [];
    const bridge = fake_bridge({
      get_live_metrics: () => new Promise<LiveMetrics>((res, rej) => (answers.push(res), fails.push(rej))),
    });
    const { rerender } = show(<LiveMetricsPanel active />, bridge);
    expect(screen.getByText("Iniciando monitor en tiempo real…")).toBeTruthy();
    await settle(800);
    expect(answers).toHaveLength(3);
    answers[0]!({ governor: "powersave" });
    await settle();
    expect(screen.getByText("Ahorro energético")).toBeTruthy();
    fails[1]!("Error interno");
    await settle();
    expect(screen.getByText("Ahorro energético")).toBeTruthy();
    const { ctx } = flow_context(bridge);
    rerender(
      <LangProvider>
        <PageContext.Provider value={ctx}>
          <LiveMetricsPanel active={false} />
        </PageContext.Provider>
      </LangProvider>,
    );
    await settle(2000);
    expect(answers).toHaveLength(3);
  });
});
