// @vitest-environment jsdom
// The page as a user meets it, against a fake native side with fake timers.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

// Rendering the whole page for each fake second is slow on a loaded machine; nothing here waits for real time.
vi.setConfig({ testTimeout: 60_000 });
import { App } from "./App";
import { create_bridge, type Update, type UpdateEvent } from "./bridge";
import { SERVICE_UNAVAILABLE_MESSAGE } from "./flows";
import { LangProvider } from "./lang";
import { deferred, fake_native, memory_storage, SAMPLE_SCAN, type FakeBridge, type Handler } from "./testing";
import type { AnalysisReply } from "./types";

const SCAN = SAMPLE_SCAN;
const REPLY: AnalysisReply = {
  analisis: "Plan equilibrado.",
  optimizaciones: [
    { id: "plan", titulo: "Plan de alto rendimiento", descripcion: "d1", categoria: "CPU", riesgo: "bajo", aplicar: true, impacto: 40, tiempo_estimado: "1s", mejora_estimada: "+5%" },
    { id: "nagle", titulo: "Nagle off", descripcion: "d2", categoria: "Red", riesgo: "bajo", aplicar: true, impacto: 20 },
    { id: "pagefile", titulo: "Pagefile fijo", descripcion: "d3", categoria: "RAM", riesgo: "medio", aplicar: true, mejora_estimada: "+2%" },
  ],
};
const METRICS = { governor: "balanced", cpu_freq_mhz: 3000, cpu_max_mhz: 4200, cpu_avg_freq_mhz: 3000, swappiness: 0, dirty_ratio: 0, hugepages: "n/a", nr_requests: 0, cpu_temp_celsius: 0 };

function native(extra: Record<string, Handler> = {}, update: Update | null = null) {
  return fake_native(
    {
      get_live_metrics: () => METRICS,
      run_benchmarks: () => ({ cpu_events_per_sec: 3000, ram_mb_per_sec: 11000, disk_iops: 45600, measured: true, missing_tools: [] }),
      analyze_system: () => ({ analysis_json: JSON.stringify(REPLY), from_cache: false, response_time_ms: 2345 }),
      get_cache_stats: () => ({ hit_count: 3, miss_count: 1, hit_rate: 0.75, pinned_params: { NetworkThrottlingIndex: "ffffffff" } }),
      generate_script: () => ({ script: "Set-Power 1", maintenance_script: null }),
      execute_script: () => "ok",
      run_benchmarks_partial: () => ({ cpu_events_per_sec: 6000, ram_mb_per_sec: 0, disk_iops: 0, measured: true, missing_tools: [] }),
      ...extra,
    },
    update,
  );
}

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const button = (name: string | RegExp) => screen.getByRole("button", { name });

async function open(bridge: FakeBridge, storage = memory_storage({ zuv_lang: "es" })) {
  localStorage.setItem("zuv_lang", "es");
  render(
    <LangProvider>
      <App bridge={bridge} storage={storage} />
    </LangProvider>,
  );
  await settle();
  return storage;
}

async function to_results(bridge: FakeBridge) {
  await open(bridge);
  fireEvent.click(button("⚡ ANALIZAR Y OPTIMIZAR"));
  await settle(450);
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07Z") });
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the road through the phases", () => {
  test("idle, scanning with live metrics, results, an untick while regenerating, apply, done, countdown, cancel", async () => {
    const regen = deferred<unknown>();
    const bridge = native();
    const storage = await open(bridge);
    expect(button("🚀 Programas de inicio")).toBeTruthy();
    expect(screen.getByTestId("hardware-line").textContent).toBe("⚙AMD Ryzen 7 5800X·16 GB RAM·windows 10.0.22631·kernel 22631");

    const analysing = deferred<unknown>();
    bridge.handlers.analyze_system = () => analysing.promise;
    fireEvent.click(button("⚡ ANALIZAR Y OPTIMIZAR"));
    await settle();
    // Scanning: the terminal shows every scan line and the polling runs every 400 ms.
    expect(screen.getByText("11/11 métricas")).toBeTruthy();
    // The panel switches of the header belong to the idle screen only.
    expect(screen.queryByRole("button", { name: "🚀 Programas de inicio" })).toBeNull();
    expect(screen.queryByRole("button", { name: "🛡 ZuvGuard" })).toBeNull();
    expect(screen.getByText("v2.0")).toBeTruthy();
    const polls = () => bridge.names().filter((n) => n === "get_live_metrics").length;
    expect(polls()).toBe(1);
    await settle(1200);
    expect(polls()).toBe(4);
    expect(screen.getByText("⏱ 1s")).toBeTruthy();
    expect(within(screen.getByTestId("live-metrics")).getByText("Balanceado")).toBeTruthy();

    analysing.resolve({ analysis_json: JSON.stringify(REPLY), from_cache: false, response_time_ms: 2345 });
    await settle(450);
    // Results: polling stopped with the process layout.
    const after_results = polls();
    await settle(2000);
    expect(polls()).toBe(after_results);
    expect(screen.getByText("✅ Optimizaciones a aplicar (2)")).toBeTruthy();
    expect(screen.getByTestId("bench-line").textContent).toContain("CPU: 3000 ev/s · RAM: 11000 MB/s · Disco: 46K IOPS");
    expect(screen.getByText("🔁 75% de coincidencia histórica con análisis anteriores de este PC")).toBeTruthy();
    expect(screen.getByText("⏱ Análisis IA en 2.3s")).toBeTruthy();

    // Untick: one request; while it runs every box and the apply button wait.
    bridge.handlers.generate_script = () => regen.promise;
    const requests = () => bridge.names().filter((n) => n === "generate_script").length;
    fireEvent.click(screen.getAllByTitle("Desmarcar para no aplicarla")[1]!);
    await settle();
    expect(requests()).toBe(2);
    expect(button("Actualizando…")).toHaveProperty("disabled", true);
    for (const box of screen.getAllByRole("checkbox")) expect(box).toHaveProperty("disabled", true);
    fireEvent.click(screen.getAllByRole("checkbox")[0]!);
    await settle();
    expect(requests()).toBe(2);
    regen.resolve({ script: "Set-Power 2", maintenance_script: null });
    await settle();
    expect(screen.getByText("⏭ Optimizaciones descartadas (2)")).toBeTruthy();

    fireEvent.click(button("▶ Aplicar"));
    await settle();
    expect(screen.getByText("✓ Optimizaciones aplicadas")).toBeTruthy();
    expect(screen.getByTestId("apply-output").textContent).toBe("ok");
    expect(storage.data.zuv_needs_reboot).toBe("1");

    fireEvent.click(button("🔄 Reiniciar ahora"));
    await settle();
    expect(screen.getByRole("status").textContent).toContain("Windows se reiniciará en 60s");
    await settle(1000);
    expect(screen.getByRole("status").textContent).toContain("Windows se reiniciará en 59s");
    fireEvent.click(button("Cancelar reinicio"));
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
  });

  test("the countdown reaches 0 and shows the restarting text without a cancel button", async () => {
    const bridge = native();
    await to_results(bridge);
    fireEvent.click(button("▶ Aplicar"));
    await settle();
    fireEvent.click(button("🔄 Reiniciar ahora"));
    await settle(60_000);
    expect(screen.getByRole("status").textContent).toBe("🔄 Reiniciando Windows…");
    expect(screen.queryByRole("button", { name: "Cancelar reinicio" })).toBeNull();
  });

  test("SERVICE_UNAVAILABLE shows the page's own message on the idle screen", async () => {
    await to_results(native({ analyze_system: () => Promise.reject("SERVICE_UNAVAILABLE") }));
    expect(screen.getByRole("alert").textContent).toBe(`Error: ${SERVICE_UNAVAILABLE_MESSAGE}✕`);
    expect(button("⚡ ANALIZAR Y OPTIMIZAR")).toBeTruthy();
  });

  test("nothing low-risk to apply: the all-optimal card with the count of the discarded ones", async () => {
    const none = { ...REPLY, optimizaciones: REPLY.optimizaciones!.map((o) => ({ ...o, aplicar: false })) };
    await to_results(native({ analyze_system: () => ({ analysis_json: JSON.stringify(none), from_cache: true, response_time_ms: 0 }) }));
    expect(screen.getByText("✅ Tu sistema ya está optimizado")).toBeTruthy();
    expect(screen.getByText("3 optimizaciones descartadas por política de seguridad")).toBeTruthy();
    expect(screen.getByText(/Zuv ha analizado 11 parámetros del kernel/)).toBeTruthy();
    fireEvent.click(button("← Volver al inicio"));
    expect(button("⚡ ANALIZAR Y OPTIMIZAR")).toBeTruthy();
  });
});

describe("the idle hardware line", () => {
  test("before the start scan answers, then with an empty CPU model", async () => {
    const scanning = deferred<unknown>();
    await open(native({ scan_system: () => scanning.promise }));
    expect(screen.getByTestId("hardware-line").textContent).toBe("⚙Detectando CPU…·…·Windows");
    scanning.resolve({ ...SCAN, cpu_model: "", distro_id: "" });
    await settle();
    expect(screen.getByTestId("hardware-line").textContent).toBe("⚙CPU desconocida·16 GB RAM·Windows·kernel 22631");
  });
});

describe("the update dialog", () => {
  function offered(run: (on: (e: UpdateEvent) => void) => Promise<void>): Update {
    return { version: "1.0.9", body: "Arreglos varios", date: null, download_and_install: (on) => run(on ?? (() => {})) };
  }

  test("download with a known size: MB with one decimal, the bar, then installed and restart", async () => {
    const step = deferred<void>();
    const finish = deferred<void>();
    const bridge = native(
      {},
      offered(async (on) => {
        on({ event: "Started", data: { contentLength: 3_145_728 } });
        on({ event: "Progress", data: { chunkLength: 1_100_000 } });
        await step.promise;
        on({ event: "Finished" });
        await finish.promise;
      }),
    );
    await open(bridge);
    fireEvent.click(button("↑ v1.0.9 disponible"));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Zuv 1.0.9")).toBeTruthy();
    expect(within(dialog).getByText("Arreglos varios")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "⬇ Descargar e instalar" }));
    await settle();
    expect(screen.getByTestId("update-progress").textContent).toBe("1.0 / 3.0 MB");
    step.resolve();
    await settle();
    expect(within(dialog).getByText("Actualización instalada. Reiniciando Zuv…")).toBeTruthy();
    expect(bridge.names()).not.toContain("plugin:process|restart");
    finish.resolve();
    await settle();
    expect(bridge.names()).toContain("plugin:process|restart");
  });

  test("without a size: the downloading text and a bar at 0 %", async () => {
    const never = new Promise<void>(() => {});
    await open(
      native(
        {},
        offered(async (on) => {
          on({ event: "Started", data: {} });
          await never;
        }),
      ),
    );
    fireEvent.click(button("↑ v1.0.9 disponible"));
    fireEvent.click(button("⬇ Descargar e instalar"));
    await settle();
    expect(screen.getByTestId("update-progress").textContent).toBe("Descargando…");
  });

  test("later closes the dialog and keeps the header button", async () => {
    await open(native({}, offered(async () => {})));
    fireEvent.click(button("↑ v1.0.9 disponible"));
    fireEvent.click(button("Más tarde"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(button("↑ v1.0.9 disponible")).toBeTruthy();
  });
});

describe("a page without a way to the program", () => {
  test.each([
    ["es", "Error: Esta página no puede hablar con Zuv: abre la dirección que Zuv mostró al arrancar.✕"],
    ["en", "Error: This page cannot reach Zuv: open the address Zuv printed when it started.✕"],
  ])("says once, in %s, to open the printed address, and calls nothing", async (lang, text) => {
    localStorage.setItem("zuv_lang", lang);
    const fetch_fn = vi.fn();
    const win = { location: { hash: "", pathname: "/", search: "" }, history: { replaceState() {} }, sessionStorage: { getItem: () => null, setItem() {} } };
    render(
      <LangProvider>
        <App bridge={create_bridge(win, fetch_fn)} storage={memory_storage()} />
      </LangProvider>,
    );
    await settle(20_000);
    expect(screen.getAllByRole("alert").map((a) => a.textContent)).toEqual([text]);
    expect(fetch_fn).not.toHaveBeenCalled();
  });
});

describe("the idle panels after their commands", () => {
  test("a startup list that cannot be read shows the banner alone, not an empty list", async () => {
    const bridge = native({ list_startup_items: () => Promise.reject("Acceso denegado al registro") });
    await open(bridge);
    fireEvent.click(button("🚀 Programas de inicio"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Error: Acceso denegado al registro✕");
    expect(screen.queryByText("No se encontraron programas de inicio.")).toBeNull();
    expect(screen.queryByTestId("startup-footer")).toBeNull();
    // Read the next time: the list, and the empty text only for a list that is empty.
    bridge.handlers.list_startup_items = () => [];
    fireEvent.click(button("🚀 Programas de inicio"));
    fireEvent.click(button("🚀 Programas de inicio"));
    await settle();
    expect(screen.getByText("No se encontraron programas de inicio.")).toBeTruthy();
    expect(screen.getByTestId("startup-footer").textContent).toBe("0 seleccionados para desactivar");
  });

  test("a re-apply stores a rollback: the header counts it at once and the panel lists it", async () => {
    const row = (n: number) => ({ filename: `rollback_${n}.ps1`, timestamp: n, date_human: `día ${n}` });
    const stored = [row(1)];
    const bridge = native({
      list_rollbacks: () => [...stored],
      check_post_reboot: () => (stored.length === 1 ? [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }] : []),
      reapply_lost_opts: () => void stored.unshift(row(2)),
    });
    await open(bridge);
    fireEvent.click(button("↩ Rollbacks (1)"));
    fireEvent.click(button("🔁 Reaplicar ahora"));
    await settle();
    expect(button("↩ Rollbacks (2)")).toBeTruthy();
    expect(screen.getByText("rollback_2.ps1")).toBeTruthy();
  });
});

describe("keyboard focus never falls to the page", () => {
  const focused = () => document.activeElement as HTMLElement;
  /** As a keyboard user does: focus the control, then press it. */
  const press = async (el: HTMLElement) => {
    el.focus();
    expect(focused()).toBe(el);
    fireEvent.click(el);
    await settle();
  };
  const text_of = () => focused().textContent?.trim();

  test.each([["✓ Sí, compartir"], ["No, gracias"]])("the consent button %s: focus goes to the analyse button", async (name) => {
    await open(native({ get_corvel_opt_in: () => null, set_corvel_opt_in: () => null }));
    await press(button(name));
    expect(screen.queryByRole("button", { name })).toBeNull();
    expect(text_of()).toBe("⚡ ANALIZAR Y OPTIMIZAR");
  });

  test("a ticked or unticked box stays focused while it is disabled and after it moves to the other list", async () => {
    const regen = deferred<unknown>();
    const bridge = native();
    await to_results(bridge);
    bridge.handlers.generate_script = () => regen.promise;
    const box = screen.getAllByTitle("Desmarcar para no aplicarla")[1]!;
    await press(box);
    regen.resolve({ script: "Set-Power 2", maintenance_script: null });
    await settle();
    expect(focused()).not.toBe(document.body);
    expect(focused().getAttribute("title")).toBe("Marcar para aplicarla");
    // Ticked again, it moves back and keeps the focus.
    bridge.handlers.generate_script = () => ({ script: "Set-Power 3", maintenance_script: null });
    await press(focused());
    expect(focused().getAttribute("title")).toBe("Desmarcar para no aplicarla");
    expect(screen.getAllByTitle("Desmarcar para no aplicarla")).toHaveLength(2);
  });

  test("apply, reboot now, the countdown's end: each new screen or banner takes the focus", async () => {
    const applying = deferred<unknown>();
    const bridge = native({ execute_script: () => applying.promise });
    await to_results(bridge);
    await press(button("▶ Aplicar"));
    expect(text_of()).toBe("⚙ Aplicando optimizaciones…");
    applying.resolve("ok");
    await settle();
    expect(text_of()).toBe("✓ Optimizaciones aplicadas");
    await press(button("🔄 Reiniciar ahora"));
    expect(text_of()).toBe("Cancelar reinicio");
    await settle(60_000);
    expect(text_of()).toBe("🔄 Reiniciando Windows…");
  });

  test("re-apply now: the button waits while it runs, then focus goes to the analyse button", async () => {
    const lost = [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }];
    let checks = 0;
    const reapplying = deferred<unknown>();
    await open(native({ check_post_reboot: () => (checks++ === 0 ? lost : []), reapply_lost_opts: () => reapplying.promise }));
    await press(button("🔁 Reaplicar ahora"));
    expect(button("Reaplicando…")).toHaveProperty("disabled", true);
    reapplying.resolve("ok");
    await settle();
    expect(screen.queryByText("Reaplicando…")).toBeNull();
    expect(text_of()).toBe("⚡ ANALIZAR Y OPTIMIZAR");
  });
});
