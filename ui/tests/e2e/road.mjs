#!/usr/bin/env node
// The whole road of a user through the page, in Debian's Chromium, against
// the program's test build serving the page (`zuv_test_seams --serve`, the
// build that takes the stand-ins' addresses), with winsim as the
// machine and mock-services as the remote services:
//
//   node ui/tests/e2e/road.mjs --zuv PATH --winsim PATH --mock PATH --out DIR
//        [--wine --with-env PATH] [--part NAME]
//
// --wine runs the Windows build under Wine, started through zuv_with_env
// (tests/support/with_env_win32.cpp) so that it keeps its folders in the
// road's home.
//
// The road comes in parts, each on a fresh machine, program and browser:
//   idle      the idle screen's own features: init, consent, language over a
//             restart, startup programs (the demo machine's preselection, one
//             switched off, listed as off, switched on again), ZuvGuard
//   analysis  idle → scanning → results; untick and tick (one script request
//             each), the report on disk, the unavailable analysis service
//   apply     by keyboard alone, idle → results → applying → done with the
//             partial benchmark and the verified score; share dialog,
//             countdown, the session in the history; first a refused apply back
//             on intact results. Then a reboot with lost optimisations
//             re-applied (the rollback list counts the re-apply's), a reload
//             of the tab, a rollback from the panel, a start that finds
//             nothing lost, and a reboot whose undone setting is found
// The scanning, applying and done screens are measured at two window sizes:
// the document never scrolls, the terminal scrolls inside itself, and the
// countdown stays in view.
//   update    the update the shell's updater offers, in its dialog
//   all       every part in turn (the default)
// The road talks to the program through a front on one fixed port (harness.mjs).
//
// Screenshots of every phase, in Spanish and in English (-en), go to DIR. Exit status 0 when every check held.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { Road } from "./harness.mjs";

const { values: opts } = parseArgs({
  options: {
    zuv: { type: "string" },
    winsim: { type: "string" },
    mock: { type: "string" },
    out: { type: "string" },
    wine: { type: "boolean", default: false },
    "with-env": { type: "string" },
    part: { type: "string", default: "all" },
  },
});
for (const k of ["zuv", "winsim", "mock", "out"]) if (!opts[k]) throw new Error(`--${k} is required`);
mkdirSync(opts.out, { recursive: true });

const PARTS = { idle: part_idle, analysis: part_analysis, apply: part_apply, update: part_update };
if (opts.part !== "all" && !(opts.part in PARTS)) throw new Error(`--part is one of ${Object.keys(PARTS).join(", ")}, all`);

let road;
let problems = [];
const t0 = Date.now();
const log = (s) => console.log(`[road] ${((Date.now() - t0) / 1000).toFixed(1)}s ${s}`);
const LONG = 120_000;

/** A screenshot of the window, scrolled first to what the phase is about when that is given. */
async function shot(page, name, subject = null) {
  await subject?.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(opts.out, `${name}.png`) });
  log(`screenshot ${name}.png`);
}

/** The window sizes the process layout is checked at: the program's own window and a larger one. */
const SIZES = [
  { width: 920, height: 800 },
  { width: 1280, height: 860 },
];

/**
 * Switches the language for a screenshot. The click is sent to the header's
 * button itself, not through the pointer: it must reach the switch under a
 * dialog's backdrop too, and leave the keyboard focus where the road has it.
 * (The idle part switches the language as a user does.)
 */
async function set_lang(page, code) {
  await page.getByRole("button", { name: code.toUpperCase(), exact: true }).dispatchEvent("click");
  await page.getByRole("button", { name: code.toUpperCase(), exact: true, pressed: true }).waitFor();
}

/** The screen in Spanish, then in English (name-en), back in Spanish. */
async function shots_both(page, name, subject = null) {
  await shot(page, name, subject);
  await set_lang(page, "en");
  await shot(page, `${name}-en`, subject);
  await set_lang(page, "es");
}

/**
 * The process layout at one size: the document itself never scrolls, the
 * terminal keeps at least 200 px and scrolls inside itself.
 */
async function check_fits(page, phase) {
  const m = await page.evaluate(() => {
    const term = document.querySelector('[data-testid="live-terminal"]');
    return {
      doc: document.scrollingElement.scrollHeight,
      width: innerWidth,
      height: innerHeight,
      term: term.getBoundingClientRect().height,
      scroll: term.scrollHeight,
      client: term.clientHeight,
    };
  });
  const at = `${phase} at ${m.width} × ${m.height}`;
  assert.ok(m.doc <= m.height, `${at}: the document does not scroll (${m.doc} px high)`);
  assert.ok(m.term >= 200, `${at}: the terminal keeps at least 200 px (${m.term})`);
  assert.ok(m.scroll > m.client, `${at}: the terminal scrolls inside (${m.scroll} px in ${m.client})`);
}

/** The element is inside the window and nothing lies over its middle (the sticky header, say). */
async function in_view(locator, what) {
  const seen = await locator.evaluate((el) => {
    const b = el.getBoundingClientRect();
    const inside = b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth;
    const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    return { inside, on_top: top !== null && el.contains(top), box: `${Math.round(b.top)}..${Math.round(b.bottom)} of ${innerHeight}` };
  });
  assert.ok(seen.inside && seen.on_top, `${what} is in view (${seen.box}, uncovered: ${seen.on_top})`);
}

/**
 * Checks the process layout at every size, with a screenshot in both
 * languages at each (name, name-1280x860, ...), and then any further check
 * the phase has; the window ends at its first size again.
 */
async function at_every_size(page, name, phase, more = async () => {}) {
  for (const [i, size] of SIZES.entries()) {
    await page.setViewportSize(size);
    await check_fits(page, phase);
    await more();
    await shots_both(page, i === 0 ? name : `${name}-${size.width}x${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
}

/** The accessible name of the focused element and whether it shows a focus ring. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return { name: (el.getAttribute("aria-label") ?? el.innerText ?? "").trim(), ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0 };
  });

/** Tab until the control named `name` has the focus, which must show; then press `key` on it. */
async function tab_to(page, name, key = "Enter") {
  for (let presses = 0; presses < 80; presses++) {
    await page.keyboard.press("Tab");
    const at = await focused(page);
    if (at.name === name) {
      assert.ok(at.ring, `the focused ${name} shows a focus ring`);
      await page.keyboard.press(key);
      return;
    }
  }
  assert.fail(`Tab never reached ${name}`);
}

/** Opens the program's page; collects console errors, failed page requests and policy violations. */
async function open_page(url) {
  const page = await road.context.newPage();
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
  page.on("requestfailed", (r) => r.failure()?.errorText !== "net::ERR_ABORTED" && problems.push(`request failed: ${r.url()}`));
  // Calls in flight, so the road stops the program only once the page has its answers.
  road.inflight = new Set();
  page.on("request", (r) => r.url().includes("/invoke/") && road.inflight.add(r));
  for (const done of ["requestfinished", "requestfailed"]) page.on(done, (r) => road.inflight.delete(r));
  page.on("dialog", (d) => {
    road.alerts.push(d.message());
    void d.accept();
  });
  await page.goto(url);
  road.page = page;
  return page;
}

/**
 * Stops the program once no call of the page is waiting for its answer. The
 * page goes first, as the window does when the program ends, so no poll of its
 * own meets a program that is gone.
 */
async function stop_when_quiet(page) {
  for (let waited = 0; road.inflight.size > 0 && waited < LONG; waited += 100) await page.waitForTimeout(100);
  assert.equal(road.inflight.size, 0, "the page's calls were answered before the program stopped");
  await page.goto("about:blank");
  await road.stop_zuv();
}

/**
 * Loads the page afresh from the restarted program. A bare goto would only
 * change the fragment of the page already shown, which reloads nothing.
 */
async function reopen(page) {
  await page.goto("about:blank");
  await page.goto(road.url);
}

/** Waits for the results screen; an error banner on the way ends the road with its text. */
async function until_results(page) {
  const apply = page.getByRole("button", { name: "▶ Aplicar" });
  const banner = page.getByRole("alert");
  await apply.or(banner).first().waitFor({ timeout: LONG });
  if (await banner.isVisible()) throw new Error(`the analysis failed: ${await banner.innerText()}`);
}

const requests = (page, name) => {
  const seen = [];
  page.on("request", (r) => r.url().endsWith(`/invoke/${name}`) && seen.push(r.postData()));
  return seen;
};

/** A fresh machine, program and browser for one part. */
async function begin() {
  road = new Road(opts);
  road.alerts = [];
  problems = [];
  await road.start_services("desktop");
  await road.start_zuv();
  await road.open_browser();
}

async function analyse(page) {
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).click();
  await until_results(page);
}

/** The first alert shown from now on (the page's own alert box). */
async function next_alert(page, limit_ms = LONG) {
  for (let waited = 0; road.alerts.length === 0 && waited < limit_ms; waited += 100) await page.waitForTimeout(100);
  assert.ok(road.alerts.length > 0, "an alert was shown");
  return road.alerts.shift();
}

/** The number a labelled gauge shows. */
const gauge = async (page, label) => Number(await page.getByText(label, { exact: true }).locator("xpath=..").locator("span").first().innerText());

async function part_idle() {
  await begin();
  // ---------------------------------------------------------------- init
  // The first frame shows the init sign; React then moves to idle in the
  // same turn, so the page is held on its first frame by holding the
  // scheduler's messages after the first render.
  await road.context.addInitScript(() => {
    const Real = window.MessageChannel;
    let delivered = 0;
    const held = [];
    window.__zuvRelease = () => {
      window.__zuvHold = false;
      for (const f of held.splice(0)) f();
    };
    window.__zuvHold = new URLSearchParams(location.search).has("hold");
    window.MessageChannel = class extends Real {
      constructor() {
        super();
        const port = this.port2;
        const post = port.postMessage.bind(port);
        port.postMessage = (m) => {
          if (window.__zuvHold && delivered++ >= 1) held.push(() => post(m));
          else post(m);
        };
      }
    };
  });
  const held_url = road.url.replace("/#", "/?hold#");
  const page = await open_page(held_url);
  await page.getByText("⚙").first().waitFor();
  const init_text = await page.locator("main").innerText();
  await shot(page, "01-init");
  assert.equal(init_text.trim(), "⚙", "the init phase shows only the sign");
  await page.evaluate(() => window.__zuvRelease());

  // ---------------------------------------------------------------- idle
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).waitFor();
  assert.equal(new URL(page.url()).hash, "", "the token left the address");
  await page.getByText("¿Compartir tus resultados con la comunidad Corvel?").waitFor();
  await page.getByTestId("hardware-line").getByText("kernel", { exact: false }).waitFor();
  await shots_both(page, "02-idle-consent");
  await page.getByRole("button", { name: "No, gracias" }).click();
  await page.getByText("¿Compartir tus resultados con la comunidad Corvel?").waitFor({ state: "detached" });
  assert.equal(JSON.parse(readFileSync(join(road.app_dir(), "store.json"), "utf8")).corvel_opt_in, false);

  // ------------------------------------------------- language over a restart
  await page.getByRole("button", { name: "EN", exact: true }).click();
  await page.getByRole("button", { name: "⚡ ANALYZE AND OPTIMIZE" }).waitFor();
  await stop_when_quiet(page);
  await road.start_zuv();
  await reopen(page);
  await page.getByRole("button", { name: "⚡ ANALYZE AND OPTIMIZE" }).waitFor();
  log("English survived the restart");
  await page.getByRole("button", { name: "ES", exact: true }).click();
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).waitFor();

  // ------------------------------------------------------ startup programs
  const startup_button = page.getByRole("button", { name: "🚀 Programas de inicio" });
  await startup_button.click();
  const boxes = page.getByRole("checkbox");
  await boxes.first().waitFor({ timeout: LONG });
  /** The rows' names with a tick box, and those ticked, in the panel's order. */
  const listed = async () => {
    const names = [];
    const ticked = [];
    for (let i = 0; i < (await boxes.count()); i++) {
      const name = await boxes.nth(i).getAttribute("aria-label");
      names.push(name);
      if (await boxes.nth(i).isChecked()) ticked.push(name);
    }
    return { names, ticked };
  };
  // The demo machine: Windows' own security tray and the installed programs
  // are found; only the uninstalled program's leftover (orphan) and the
  // updater the trust rules mark are offered for switching off.
  const first_list = await listed();
  assert.ok(first_list.names.includes("SecurityHealth"), "Windows' security tray is listed");
  assert.deepEqual(first_list.ticked, ["SunJavaUpdateSched", "Spotify"], "only the orphan and the safe updater are preselected");
  await page.getByRole("button", { name: "Reactivar" }).waitFor({ state: "detached" });
  for (const name of first_list.ticked) await page.getByRole("checkbox", { name, exact: true }).uncheck();
  await page.getByRole("checkbox", { name: "Steam", exact: true }).check();
  await shots_both(page, "03-startup-programs");
  await page.getByRole("button", { name: "Desactivar seleccionados" }).click();
  await page.getByText("1 programa de inicio desactivado. Se notará en el próximo arranque.").waitFor();
  const approved_run = (m) =>
    Object.entries(m.registry ?? {}).find(([k]) => k.toLowerCase() === "hkcu\\software\\microsoft\\windows\\currentversion\\explorer\\startupapproved\\run")?.[1] ?? {};
  assert.equal(approved_run(road.machine_json()).Steam?.data?.[0], 3, "switching Steam off wrote its StartupApproved value");

  // A fresh listing shows it switched off: no tick box, a button to switch it on.
  await page.getByRole("button", { name: "✕ Cerrar" }).click();
  await startup_button.click();
  const reactivate = page.getByRole("button", { name: "Reactivar" });
  await reactivate.waitFor({ timeout: LONG });
  assert.equal(await reactivate.count(), 1, "one entry is listed as off");
  assert.match(await reactivate.locator("xpath=..").innerText(), /Steam/);
  const second_list = await listed();
  assert.ok(!second_list.names.includes("Steam"), "an entry that is off has no tick box");
  assert.deepEqual(second_list.ticked, ["SunJavaUpdateSched", "Spotify"], "an entry already off is not preselected");
  await shots_both(page, "03b-startup-program-off");
  await reactivate.click();
  await page.getByRole("checkbox", { name: "Steam", exact: true }).waitFor({ timeout: LONG });
  await reactivate.waitFor({ state: "detached" });
  assert.equal(approved_run(road.machine_json()).Steam?.data?.[0], 2, "switching Steam on again wrote its StartupApproved value");
  await page.getByRole("button", { name: "✕ Cerrar" }).click();

  // ---------------------------------------------------------------- ZuvGuard
  await page.getByRole("button", { name: "🛡 ZuvGuard" }).click();
  await page.getByRole("button", { name: "Ver app en primer plano" }).click();
  await page.getByTestId("guard-log").waitFor();
  await page.getByRole("button", { name: "▶ Iniciar sesión" }).click();
  // The Windows build refuses a session: the log says so and it stays closed.
  await page.getByTestId("guard-log").getByText("No se pudo iniciar la sesión: ", { exact: false }).or(page.getByText("● Sesión activa")).first().waitFor();
  await shots_both(page, "04-zuvguard");
  await page.getByRole("button", { name: "✕ Cerrar" }).click();
}

/** Every terminal line: the key at least 130 px wide, 8 px before its value, the value within the line. */
async function check_terminal_lines(page) {
  const lines = await page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="live-terminal"] > div')]
      .filter((line) => line.children.length === 2)
      .map((line) => {
        const [key, value] = [...line.children].map((c) => c.getBoundingClientRect());
        return { key: line.children[0].textContent, width: key.width, gap: value.left - key.right, past: value.right - line.getBoundingClientRect().right };
      }),
  );
  assert.ok(lines.length > 0, "the terminal shows the scan");
  for (const l of lines) {
    assert.ok(l.width >= 129.5, `${l.key}: the key keeps 130 px (${l.width})`);
    assert.ok(l.gap >= 7.5, `${l.key}: 8 px before the value (${l.gap})`);
    assert.ok(l.past <= 0.5, `${l.key}: the value wraps inside the line (${l.past} px past it)`);
  }
}

async function part_analysis() {
  await begin();
  const page = await open_page(road.url);
  const scripts = requests(page, "generate_script");
  // The benchmarks are held until the page has been seen measuring: the test
  // build measures for a second only.
  let release_benchmarks;
  const benchmarks_seen = new Promise((r) => (release_benchmarks = r));
  await page.route("**/invoke/run_benchmarks", async (route) => {
    await benchmarks_seen;
    await route.continue();
  });
  // The analysis is held while the scanning screen, its scan all shown, is
  // measured at each size.
  let release_analysis;
  let analysis_asked;
  const asked = new Promise((r) => (analysis_asked = r));
  const measured = new Promise((r) => (release_analysis = r));
  await page.route("**/invoke/analyze_system", async (route) => {
    analysis_asked();
    await measured;
    await route.continue();
  });
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).click();
  try {
    // Mid-run: the benchmarks are measuring, the terminal shows the scan.
    try {
      await page.locator('[data-state="current"]', { hasText: "Midiendo rendimiento del hardware" }).waitFor({ timeout: LONG });
      await page.getByTestId("live-metrics").waitFor({ timeout: LONG });
    } finally {
      release_benchmarks();
    }
    await asked;
    await page.getByText(/^(\d+)\/\1 métricas$/).waitFor();
    await at_every_size(page, "05-scanning", "scanning", () => check_terminal_lines(page));
  } finally {
    release_analysis();
  }
  await until_results(page);
  await page.unroute("**/invoke/analyze_system");
  await page.unroute("**/invoke/run_benchmarks");
  assert.equal(scripts.length, 1, "one script request for the first selection");
  await page.getByTestId("bench-line").waitFor();
  await shots_both(page, "06-results");

  // One request per change: untick, then tick again.
  await page.getByTitle("Desmarcar para no aplicarla").first().click();
  await page.getByRole("button", { name: "▶ Aplicar" }).waitFor();
  assert.equal(scripts.length, 2, "one request for the untick");
  await page.getByTitle("Marcar para aplicarla").first().click();
  await page.getByRole("button", { name: "▶ Aplicar" }).waitFor();
  assert.equal(scripts.length, 3, "one request for the tick");

  // The report on disk.
  await page.getByRole("button", { name: "✦ Exportar reporte" }).click();
  const alert = await next_alert(page);
  assert.match(alert, /^✦ Reporte Quillon guardado en:\n/);
  const report_path = road.host_path(alert.split("\n")[1]);
  assert.ok(existsSync(report_path), `the report exists at ${report_path}`);
  assert.match(readFileSync(report_path, "utf8"), /ZUV QUILLON — INFORME DE ANÁLISIS/);
  assert.match(report_path, /zuv-quillon-report-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.txt$/);

  // The service is unavailable. The configuration matches the analysis just
  // made: without the cache the model is asked again.
  await page.getByRole("button", { name: "← Nuevo análisis" }).click();
  rmSync(join(road.app_dir(), "state.json"), { force: true });
  await fetch(`${road.mock_origin}/_control/mode`, {
    method: "POST",
    body: JSON.stringify({ route: "messages", mode: "unavailable" }),
  });
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).click();
  await page
    .getByRole("alert")
    .getByText("El servicio de análisis IA no está disponible ahora mismo. Inténtalo de nuevo en unos minutos.")
    .waitFor({ timeout: LONG });
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).waitFor();
  await shots_both(page, "07-service-unavailable");
  await page.getByRole("alert").getByRole("button", { name: "✕" }).click();
  await page.getByRole("alert").waitFor({ state: "detached" });
}

/** How the machine's administrator prompt answers: accept, decline, hang or tamper. */
function set_elevation(answer) {
  const m = road.machine_json();
  m.elevation = answer;
  writeFileSync(road.machine, JSON.stringify(m, null, 2));
}

async function part_apply() {
  await begin();
  const page = await open_page(road.url);
  const partial = requests(page, "run_benchmarks_partial");
  // The road from idle to done by keyboard alone: Tab to each control, Enter
  // or Space on it, Escape for the dialog.
  await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).waitFor();
  await tab_to(page, "⚡ ANALIZAR Y OPTIMIZAR");
  await until_results(page);

  const actual = await gauge(page, "Actual");

  // A refused apply returns to the results with everything intact.
  const before_fail = await page.locator("main").innerText();
  set_elevation("decline");
  await tab_to(page, "▶ Aplicar");
  await page.getByRole("alert").waitFor({ timeout: LONG });
  await page.getByRole("button", { name: "▶ Aplicar" }).waitFor();
  const error = await page.getByRole("alert").innerText();
  log(`refused apply: ${error}`);
  assert.equal((await page.locator("main").innerText()).replace(error, "").trim(), before_fail.trim());
  const store = join(road.app_dir(), "store.json");
  assert.deepEqual(existsSync(store) ? (JSON.parse(readFileSync(store, "utf8")).sessions ?? []) : [], [], "a refused apply records no session");
  assert.equal(await page.evaluate(() => localStorage.getItem("zuv_needs_reboot")), null, "nor the reboot flag");
  await shots_both(page, "08-apply-refused");
  set_elevation("accept");

  // Applied again with the refusal still on screen. The script's run is held
  // until the applying phase has been measured and photographed, however long
  // the browser takes to show it.
  let release_script;
  const photographed = new Promise((r) => (release_script = r));
  await page.route("**/invoke/execute_script", async (route) => {
    await photographed;
    await route.continue();
  });
  await tab_to(page, "▶ Aplicar");
  const applying = page.getByText("⚙ Aplicando optimizaciones…");
  try {
    await applying.waitFor();
    await at_every_size(page, "09-applying", "applying");
  } finally {
    release_script();
  }
  await page.getByText("✓ Optimizaciones aplicadas").waitFor({ timeout: LONG });
  await page.unroute("**/invoke/execute_script");
  assert.equal(await page.getByRole("alert").count(), 0, "the refusal's error is gone once the apply has succeeded");
  assert.equal(await page.evaluate(() => localStorage.getItem("zuv_needs_reboot")), "1");
  assert.equal(partial.length, 1, "the applied categories are measured again");
  assert.deepEqual(JSON.parse(JSON.parse(partial[0]).categoriesJson), ["CPU", "Storage"]);
  assert.equal(await gauge(page, "Antes"), actual, "the done screen's before score is the results' one");
  const verified = await gauge(page, "Verificado");
  log(`scores: before ${actual}, verified ${verified}`);
  await page.getByTestId("apply-output").waitFor();
  // The disk maintenance runs on, unawaited, until it reports.
  await page.getByText("✓ Mantenimiento de disco completado.").waitFor({ timeout: LONG });
  await at_every_size(page, "10-done", "done", async () => {
    for (const name of ["🔄 Reiniciar ahora", "⚡ Nuevo análisis"]) {
      const button = page.getByRole("button", { name });
      await button.scrollIntoViewIfNeeded();
      await in_view(button, name);
    }
  });

  // The share card: focus goes into the dialog, Escape closes it and gives the focus back.
  await tab_to(page, "📤 Compartir mi score");
  await page.getByTestId("share-card").locator("canvas").waitFor();
  assert.match(await page.getByTestId("share-text").innerText(), new RegExp(`My Windows score went from ${actual} to ${verified}/100 with ZUV`));
  assert.equal(await page.getByRole("dialog", { name: "Comparte tu score" }).getAttribute("aria-modal"), "true");
  assert.equal((await focused(page)).name, "✕", "the dialog has the focus");
  await shots_both(page, "11-share");
  const download_event = page.waitForEvent("download");
  await tab_to(page, "⬇ Descargar imagen");
  const download = await download_event;
  assert.equal(download.suggestedFilename(), "zuv-score.png");
  const png = readFileSync(await download.path());
  assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  assert.equal((await focused(page)).name, "📤 Compartir mi score", "the focus is back on the share button");

  // The countdown stands in view below the header at every size, and its cancel works.
  await tab_to(page, "🔄 Reiniciar ahora");
  const countdown = page.getByText(/Windows se reiniciará en \d+s/);
  await countdown.waitFor();
  for (const [i, size] of SIZES.entries()) {
    await page.setViewportSize(size);
    assert.ok((await page.evaluate(() => document.scrollingElement.scrollHeight - innerHeight)) <= 0, `the page does not scroll with the countdown at ${size.width} × ${size.height}`);
    await in_view(countdown, "the countdown");
    await in_view(page.getByRole("button", { name: "Cancelar reinicio" }), "the countdown's cancel button");
    await shots_both(page, i === 0 ? "12-countdown" : `12-countdown-${size.width}x${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
  await tab_to(page, "Cancelar reinicio", "Space");
  await page.getByRole("status").waitFor({ state: "detached" });

  // The session is first in the history.
  await tab_to(page, "⚡ Nuevo análisis");
  const first_row = page.getByTestId("history-row").first();
  await first_row.waitFor();
  assert.match(await first_row.innerText(), new RegExp(`${actual}\\s*→\\s*${verified}`));

  // The reboot: Windows undoes settings; the next start finds them and re-applies them.
  await stop_when_quiet(page);
  road.winsim("reboot", road.native_path(road.machine));
  await road.start_zuv();
  // The page's own 12-second wait before the post-reboot scan runs on a fake clock.
  await page.clock.install();
  await reopen(page);
  await page.getByText("Comprobando que las optimizaciones siguen activas tras el reinicio…").waitFor();
  await page.clock.fastForward(12_000);
  await page.clock.resume();
  await page.getByText(/se perdi(ó|eron) tras el reinicio/).waitFor({ timeout: LONG });
  assert.equal(await page.evaluate(() => localStorage.getItem("zuv_needs_reboot")), null);
  await shots_both(page, "13-idle-lost");
  const stored = await rollback_count(page);
  await page.getByRole("button", { name: "🔁 Reaplicar ahora" }).click();
  await page.getByText(/se perdi(ó|eron) tras el reinicio/).waitFor({ state: "detached", timeout: LONG });
  assert.equal(await page.getByRole("alert").count(), 0, "the re-apply reported no error");
  // The re-apply stored a rollback: the header counts it without a new start.
  await page.getByRole("button", { name: `↩ Rollbacks (${stored + 1})` }).waitFor();

  // A reload of the tab: the token left the address at the first load, and the page still reaches the program.
  await page.reload();
  assert.ok(!page.url().includes("token"), "the token is not back in the address");
  await page.getByTestId("hardware-line").getByText(/GB RAM/).waitFor({ timeout: LONG });
  await page.getByRole("button", { name: `↩ Rollbacks (${stored + 1})` }).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0, "no call failed after the reload");

  // A rollback from the panel: the oldest, the apply's own, which puts back the machine as it was before.
  await page.getByRole("button", { name: /↩ Rollbacks \(\d+\)/ }).click();
  await page.getByRole("button", { name: "↩ Restaurar" }).last().click();
  assert.equal(await next_alert(page), "Rollback completado. El sistema ha vuelto al estado previo.");
  await page.getByRole("button", { name: "✕ Cerrar" }).click();

  // What the rollback restored is the state to keep: the next start finds nothing lost.
  await stop_when_quiet(page);
  await road.start_zuv();
  assert.deepEqual(await lost_at_start(page), [], "nothing is reported lost after a rollback");
  assert.equal(await page.getByText(/se perdi(ó|eron) tras el reinicio/).count(), 0);

  // And what Windows undoes at the next reboot is still found: this reboot
  // turns Game DVR the other way from what the record now holds.
  const record = JSON.parse(readFileSync(join(road.app_dir(), "applied_state.json"), "utf8"));
  assert.equal(typeof record.gamedvr_enabled, "boolean", "the record holds Game DVR");
  const m = road.machine_json();
  m.restart_resets = [
    { kind: "registry", key: "HKCU\\System\\GameConfigStore", name: "GameDVR_Enabled", value: { type: "DWord", data: record.gamedvr_enabled ? 0 : 1 } },
  ];
  writeFileSync(road.machine, JSON.stringify(m, null, 2));
  await stop_when_quiet(page);
  road.winsim("reboot", road.native_path(road.machine));
  await road.start_zuv();
  assert.deepEqual(await lost_at_start(page), [
    { key: "gamedvr_enabled", label: "Game DVR", expected: String(record.gamedvr_enabled), current: String(!record.gamedvr_enabled) },
  ]);
  await page.getByText("1 optimización se perdió tras el reinicio").waitFor();
  await shots_both(page, "14-idle-lost-after-rollback");
}

/** The count on the header's rollbacks button. */
async function rollback_count(page) {
  const text = await page.getByRole("button", { name: /↩ Rollbacks \(\d+\)/ }).innerText();
  return Number(text.match(/\((\d+)\)/)[1]);
}

/** Opens the restarted program's page and answers what its start's post-reboot check found. */
async function lost_at_start(page) {
  const checked = page.waitForResponse((r) => r.url().endsWith("/invoke/check_post_reboot"), { timeout: LONG });
  await reopen(page);
  const reply = await (await checked).json();
  assert.equal(reply.ok, true, "the post-reboot check answered");
  return reply.value;
}

async function part_update() {
  await begin();
  const page = await open_page(road.url);
  await page.getByRole("button", { name: /↑ v1\.0\.9/ }).click();
  await page.getByRole("dialog").getByText("Zuv 1.0.9").waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "⬇ Descargar e instalar" }).waitFor();
  await shots_both(page, "14-update");
  await page.getByRole("dialog").getByRole("button", { name: "Más tarde" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.getByRole("button", { name: /↑ v1\.0\.9/ }).waitFor();
}

function finish() {
  assert.deepEqual(problems, [], "no console error in the browser");
  assert.deepEqual(road.offsite, [], "nothing left the machine");
}

for (const name of opts.part === "all" ? Object.keys(PARTS) : [opts.part]) {
  const started = Date.now();
  try {
    await PARTS[name]();
    finish();
    log(`part ${name} held (${Math.round((Date.now() - started) / 1000)} s)`);
  } catch (e) {
    console.error(`[road] part ${name} failed:`, e);
    await road?.page?.screenshot({ path: join(opts.out, `failed-${name}.png`) }).catch(() => {});
    if (problems.length) console.error(problems.join("\n"));
    process.exitCode = 1;
  } finally {
    await road?.close();
  }
  if (process.exitCode) break;
}
