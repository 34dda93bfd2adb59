// The built page and the share card in real Chromium, served from 127.0.0.1
// under the page's content-security policy. The test run builds the page first.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { decode_png, type DecodedPng } from "../../scripts/png.mjs";
import page_config from "../../vite.config";
import { serve, type StaticServer } from "./serve";

const UI = resolve(import.meta.dirname, "../..");
const DIST = join(UI, "dist");
const RESULTS = join(UI, "test-results");
const MASCOT = "/assets/zuv-idle-D2-UrNSU.png";
const SLOW = 60_000;

interface Probe {
  draw_score_card(...args: [number, number, string, number, string, string, string]): Promise<string>;
  download_data_url(url: string, filename: string): Promise<void>;
  mount_app(answers: Record<string, unknown>): void;
}

let context: BrowserContext;
let dist: StaticServer;
let probe: StaticServer;
const temp_dirs: string[] = [];
const offsite: string[] = [];

beforeAll(async () => {
  if (!existsSync(join(DIST, "index.html"))) throw new Error("ui/dist is missing: run `vite build` before this test");
  const probe_dir = mkdtempSync(join(tmpdir(), "zuv-probe-"));
  const profile_dir = mkdtempSync(join(tmpdir(), "zuv-chromium-"));
  temp_dirs.push(probe_dir, profile_dir);
  await build({
    configFile: false,
    root: join(import.meta.dirname, "probe"),
    publicDir: join(UI, "public"),
    // The page's own build settings, which its modules read.
    define: page_config.define,
    logLevel: "warn",
    build: { outDir: probe_dir, emptyOutDir: true, modulePreload: false },
  });
  dist = await serve(DIST);
  probe = await serve(probe_dir);
  context = await chromium.launchPersistentContext(profile_dir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    acceptDownloads: true,
    viewport: { width: 920, height: 800 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Nothing may leave this machine: anything not for our servers is refused and noted.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") return route.continue();
    offsite.push(url.href);
    return route.abort();
  });
}, SLOW);

afterAll(async () => {
  await context?.close();
  await dist?.close();
  await probe?.close();
  for (const dir of temp_dirs) rmSync(dir, { recursive: true, force: true });
});

async function open(url: string) {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  page.on("console", (m) => void (m.type() === "error" && problems.push(`console: ${m.text()}`)));
  await page.addInitScript(() => {
    const w = window as unknown as { __violations: string[] };
    w.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => w.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(url);
  const violations = () => page.evaluate(() => (window as unknown as { __violations: string[] }).__violations);
  return { page, problems, violations };
}

describe("the built page", () => {
  test(
    "runs under the policy, drops the token from the address and loads its pictures",
    async () => {
      const { page, problems, violations } = await open(`${dist.origin}/index.html#token=t0k3n`);
      await page.getByText("v2.0").waitFor();

      expect(page.url()).toBe(`${dist.origin}/index.html`);
      // "v2.0" shows once the page has rendered, which may be before its
      // logo has arrived: each picture is measured once it has decoded (a
      // picture that cannot decode keeps its size of 0 and fails below).
      const doc = await page.evaluate(async () => {
        await Promise.all([...document.images].map((i) => i.decode().catch(() => undefined)));
        return {
          lang: document.documentElement.lang,
          charset: document.characterSet,
          icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
          icon_type: document.querySelector('link[rel="icon"]')?.getAttribute("type"),
          viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
          module_scripts: [...document.querySelectorAll('script[type="module"][src]')].length,
          inline_scripts: [...document.querySelectorAll("script:not([src])")].length,
          stylesheets: [...document.querySelectorAll('link[rel="stylesheet"]')].length,
          logo: [...document.images].map((i) => [i.getAttribute("src"), i.naturalWidth, i.naturalHeight]),
          background: getComputedStyle(document.body).backgroundColor,
        };
      });
      expect(doc).toEqual({
        lang: "en",
        charset: "UTF-8",
        icon: "/favicon.svg",
        icon_type: "image/svg+xml",
        viewport: "width=device-width, initial-scale=1.0",
        module_scripts: 1,
        inline_scripts: 0,
        stylesheets: 1,
        logo: [["/assets/logo-brovalink-BQkonWcO.png", 120, 120]],
        background: "rgb(13, 17, 23)",
      });

      const files = await page.evaluate(async (mascot) => {
        const img = new Image();
        img.src = mascot;
        await img.decode();
        const svg = async (path: string) => {
          const r = await fetch(path);
          return [r.status, r.headers.get("content-type"), (await r.text()).match(/viewBox="([^"]+)"/)?.[1]];
        };
        return { mascot: [img.naturalWidth, img.naturalHeight], favicon: await svg("/favicon.svg"), sprite: await svg("/icons.svg") };
      }, MASCOT);
      expect(files).toEqual({
        mascot: [300, 348],
        favicon: [200, "image/svg+xml", "0 0 48 46"],
        sprite: [200, "image/svg+xml", "0 0 24 24"],
      });

      await page.getByRole("button", { name: "EN", exact: true }).click();
      await page.getByText("AI PC optimizer").first().waitFor();
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: join(RESULTS, "page.png") });

      expect(await violations()).toEqual([]);
      expect(problems).toEqual([]);
      expect(offsite).toEqual([]);
      await page.close();
    },
    SLOW,
  );
});

describe("the score card", () => {
  const CPU = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";

  async function draw(page: Page, before: number, after: number, image: string): Promise<{ url: string; png: DecodedPng }> {
    const url = await page.evaluate(
      ([b, a, cpu, img]) =>
        (window as unknown as Probe).draw_score_card(b as number, a as number, cpu as string, 16000, "windows", "Microsoft Windows 11 Pro", img as string),
      [before, after, CPU, image],
    );
    expect(url.startsWith("data:image/png;base64,")).toBe(true);
    return { url, png: decode_png(Buffer.from(url.slice(url.indexOf(",") + 1), "base64")) };
  }

  const at = (png: DecodedPng, x: number, y: number) => {
    const o = (y * png.width + x) * 4;
    return [png.rgba[o]!, png.rgba[o + 1]!, png.rgba[o + 2]!];
  };
  const hex = (h: string) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
  const near = (got: number[], want: number[], tolerance = 3) => got.every((v, i) => Math.abs(v - want[i]!) <= tolerance);
  const count_green = (png: DecodedPng, x0: number, y0: number, x1: number, y1: number) => {
    let n = 0;
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (near(at(png, x, y), hex("#00FF88"), 40)) n++;
    return n;
  };

  // Pixels redder than the background in the strip x 495..514, y 300..410.
  const glow_pixels = (png: DecodedPng) => {
    let n = 0;
    for (let y = 300; y < 410; y++) {
      if (y >= 350 && y <= 360) continue;
      for (let x = 495; x < 515; x++) {
        const [r, g, b] = at(png, x, y);
        if (r! > 13 && g! >= 17 && b! <= 23) n++;
      }
    }
    return n;
  };

  test(
    "frame, dials in the score colours, mascot with its glow, and the gain",
    async () => {
      const { page, problems, violations } = await open(`${probe.origin}/index.html`);
      const { png, url } = await draw(page, 40, 85, MASCOT);
      mkdirSync(RESULTS, { recursive: true });
      writeFileSync(join(RESULTS, "score-card.png"), Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));

      expect([png.width, png.height]).toEqual([1200, 630]);
      const expectations: [string, number, number, string][] = [
        ["background", 30, 300, "#0d1117"],
        ["frame, left side", 2, 300, "#FF6B00"],
        ["frame, right side", 1197, 300, "#FF6B00"],
        ["top line at its middle", 600, 5, "#FF6B00"],
        ["before dial start, at the top (40: red)", 260, 240, "#f85149"],
        ["before dial at a quarter turn", 375, 355, "#f85149"],
        ["before dial track past 40 %", 260, 470, "#21262d"],
        ["after dial at half a turn (85: green)", 940, 470, "#00FF88"],
        ["after dial at three quarters", 826, 355, "#00FF88"],
        ["after dial track past 85 %", 859, 274, "#21262d"],
        ["arrow shaft", 445, 355, "#FF6B00"],
      ];
      for (const [where, x, y, colour] of expectations) {
        expect({ where, colour: at(png, x, y) }).toEqual({ where, colour: expect.toSatisfy((c: number[]) => near(c, hex(colour))) });
      }
      // The glow tints the strip left of the mascot (the arrow's row left out); the mascot's body is orange.
      expect(glow_pixels(png)).toBeGreaterThan(500);
      const [mr, mg, mb] = at(png, 600, 345);
      expect(mr).toBeGreaterThan(200);
      expect(mg).toBeGreaterThan(60);
      expect(mg).toBeLessThan(150);
      expect(mb).toBeLessThan(60);
      // "+45 pts" in green under the mascot.
      expect(count_green(png, 530, 478, 670, 506)).toBeGreaterThan(50);

      expect(await violations()).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    },
    SLOW,
  );

  test(
    "the subtitle stands clear after the title on its own baseline, whatever the font's width",
    async () => {
      const { page, problems } = await open(`${probe.origin}/index.html`);
      const { png } = await draw(page, 40, 85, MASCOT);
      // Columns holding title pixels (orange) and subtitle pixels (muted) in the header band above its rule.
      const columns = (colour: string, y0: number, y1: number) => {
        const xs: number[] = [];
        for (let x = 40; x < 700; x++) for (let y = y0; y < y1; y++) if (near(at(png, x, y), hex(colour), 30)) (xs.push(x), (y = y1));
        return xs;
      };
      const title = columns("#FF6B00", 30, 95);
      const subtitle = columns("#8b949e", 30, 95);
      expect(title.length).toBeGreaterThan(40);
      expect(subtitle.length).toBeGreaterThan(100);
      const subtitle_left = Math.min(...subtitle);
      // No pixel of the title under the subtitle's box, and a visible gap between them.
      expect(title.filter((x) => x >= subtitle_left)).toEqual([]);
      expect(subtitle_left - Math.max(...title)).toBeGreaterThanOrEqual(8);
      // The baseline stays at 73: the foot of the subtitle's "W", which has no descender, rests on it.
      let lowest = 0;
      for (let y = 30; y < 95; y++)
        for (const x of subtitle.filter((c) => c < subtitle_left + 12)) if (near(at(png, x, y), hex("#8b949e"), 30)) lowest = Math.max(lowest, y);
      expect(lowest).toBeGreaterThanOrEqual(71);
      expect(lowest).toBeLessThanOrEqual(73);
      expect(problems).toEqual([]);
      await page.close();
    },
    SLOW,
  );

  test(
    "without the mascot there is neither picture nor glow, and no gain text when after is not above before",
    async () => {
      const { page, problems, violations } = await open(`${probe.origin}/index.html`);
      const { png } = await draw(page, 70, 70, "/assets/no-such-picture.png");
      expect(glow_pixels(png)).toBe(0);
      expect(at(png, 600, 345)).toEqual(hex("#0d1117"));
      expect(count_green(png, 530, 478, 670, 506)).toBe(0);
      // Everything else is still drawn.
      expect(near(at(png, 2, 300), hex("#FF6B00"))).toBe(true);
      expect(near(at(png, 940, 470), hex("#FFD700"))).toBe(true);

      const lower = await draw(page, 80, 60, MASCOT);
      expect(count_green(lower.png, 530, 478, 670, 506)).toBe(0);

      // The 404 of the missing picture is the only complaint.
      expect(problems.filter((p) => !p.includes("404"))).toEqual([]);
      expect(await violations()).toEqual([]);
      await page.close();
    },
    SLOW,
  );

  test(
    "the card downloads as zuv-score.png under the policy, which refuses fetching data URLs",
    async () => {
      const { page, violations } = await open(`${probe.origin}/index.html`);
      const { url } = await draw(page, 52, 77, MASCOT);

      const fetched = await page.evaluate(async (u) => {
        try {
          await fetch(u);
          return "fetched";
        } catch {
          return "refused";
        }
      }, url);
      expect(fetched).toBe("refused");
      expect((await violations()).some((v) => v.startsWith("connect-src"))).toBe(true);

      const [download] = await Promise.all([
        page.waitForEvent("download"),
        page.evaluate((u) => (window as unknown as Probe).download_data_url(u, "zuv-score.png"), url),
      ]);
      expect(download.suggestedFilename()).toBe("zuv-score.png");
      const saved = await readFile(await download.path());
      expect(saved.equals(Buffer.from(url.slice(url.indexOf(",") + 1), "base64"))).toBe(true);
      await page.close();
    },
    SLOW,
  );
});

describe("the share and update dialogs in the browser", () => {
  const SCAN = {
    cpu_governor: "balanced",
    cpu_cores: 8,
    swappiness: 60,
    dirty_ratio: 20,
    hugepages: "madvise",
    mem_total_mb: 16000,
    cpu_max_freq_mhz: 4200,
    cpu_model: "AMD Ryzen 7 5800X 8-Core Processor",
    distro_id: "windows",
    distro_version: "Microsoft Windows 11 Pro",
    kernel_version: "10.0.22631",
  };
  const REPLY = {
    analisis: "Plan equilibrado y Nagle activo.",
    optimizaciones: [
      { id: "plan", titulo: "Plan de alto rendimiento", descripcion: "Activa el plan de máximo rendimiento.", categoria: "CPU", riesgo: "bajo", aplicar: true, impacto: 40, mejora_estimada: "+6%", tiempo_estimado: "1s", comando_preview: "powercfg /setactive SCHEME_MIN" },
    ],
  };
  const ANSWERS = {
    get_sessions: [],
    list_rollbacks: [],
    scan_system: SCAN,
    check_post_reboot: [],
    get_corvel_opt_in: true,
    get_live_metrics: { governor: "balanced", cpu_freq_mhz: 3000, cpu_max_mhz: 4200, cpu_avg_freq_mhz: 3000 },
    run_benchmarks: { cpu_events_per_sec: 3000, ram_mb_per_sec: 11000, disk_iops: 45600, measured: true, missing_tools: [] },
    analyze_system: { analysis_json: JSON.stringify(REPLY), from_cache: false, response_time_ms: 2345 },
    get_cache_stats: { hit_count: 0, miss_count: 1, hit_rate: 0, pinned_params: {} },
    generate_script: { script: "powercfg /setactive SCHEME_MIN", maintenance_script: null },
    execute_script: "Plan activado.",
    save_applied_state: null,
    run_benchmarks_partial: { cpu_events_per_sec: 6000, ram_mb_per_sec: 0, disk_iops: 0, measured: true, missing_tools: [] },
    save_session: null,
  };

  test(
    "the share dialog shows the drawn card as a canvas and saves it; the update dialog shows its progress",
    async () => {
      const { page, problems, violations } = await open(`${probe.origin}/index.html`);
      await page.evaluate((a) => {
        localStorage.setItem("zuv_lang", "es");
        (window as unknown as Probe).mount_app(a);
      }, ANSWERS);
      await page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).click();
      await page.getByRole("button", { name: "▶ Aplicar" }).click({ timeout: SLOW });
      await page.getByRole("button", { name: "📤 Compartir mi score" }).click();
      const canvas = page.getByTestId("share-card").locator("canvas");
      await canvas.waitFor();
      // Before 15 + 10 + 4.1 + bonus 5 → 34; after, with the CPU re-measured at the
      // reference, 30 + 10 + 4.1 + 5 → 49: both red, the after dial starting at its top.
      const shown = await canvas.evaluate((c: HTMLCanvasElement) => {
        const px = c.getContext("2d")!.getImageData(940, 240, 1, 1).data;
        return { width: c.width, height: c.height, shown: c.getBoundingClientRect().width, px: [px[0], px[1], px[2]] };
      });
      expect(shown).toMatchObject({ width: 1200, height: 630, px: [248, 81, 73] });
      expect(shown.shown).toBeGreaterThan(500);
      expect(await page.getByTestId("share-text").innerText()).toContain("My Windows score went from 34 to 49/100 with ZUV 🚀");
      mkdirSync(RESULTS, { recursive: true });
      await page.screenshot({ path: join(RESULTS, "share-dialog.png") });
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "⬇ Descargar imagen" }).click()]);
      expect(download.suggestedFilename()).toBe("zuv-score.png");
      await page.getByRole("dialog").getByRole("button", { name: "✕" }).click();

      await page.getByRole("button", { name: "↑ v1.0.9 disponible" }).click();
      await page.getByRole("button", { name: "⬇ Descargar e instalar" }).click();
      await page.getByText("2.1 / 5.0 MB").waitFor();
      await page.screenshot({ path: join(RESULTS, "update-dialog.png") });

      expect(await violations()).toEqual([]);
      expect(problems).toEqual([]);
      await page.close();
    },
    SLOW,
  );
});
