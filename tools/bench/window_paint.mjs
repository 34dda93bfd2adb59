#!/usr/bin/env node
// Puts the first paint of the program's window beside a bare browser's, in one
// run, and prints their ratios:
//   zuv:  `zuv --browser WRAPPER` until the idle screen's first contentful
//         paint, measured from the moment the program is started;
//   bare: `chromium --app=file://PAGE --user-data-dir=DIR` until a local page's
//         first contentful paint, measured from the moment the browser is
//         started.
// Each is measured cold (a new browser profile) and warm (the profile of the
// previous start), the runs interleaved so both share the machine's load;
// medians are printed with the ratio zuv / bare. Debian's Chromium, under the
// same switches for both (no sandbox, no GPU, a debugging port this script
// reads the paint through). Run it under a display and, as the window test
// does, inside a private keyring:
//
//   xvfb-run -a node tools/bench/window_paint.mjs --zuv build/linux/src/main/zuv_test_seams \
//     --winsim build/linux/tools/winsim/winsim --mock build/linux/tools/mock-services/mock-services \
//     [--runs 5] [--chromium /usr/bin/chromium]
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "..", "..", "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const { Road } = await import(join(ui, "tests", "e2e", "harness.mjs"));

const { values: opts } = parseArgs({
  options: {
    zuv: { type: "string" },
    winsim: { type: "string" },
    mock: { type: "string" },
    runs: { type: "string", default: "5" },
    chromium: { type: "string", default: "/usr/bin/chromium" },
  },
});
for (const k of ["zuv", "winsim", "mock"]) {
  if (!opts[k]) throw new Error(`--${k} is required`);
  opts[k] = resolve(opts[k]);
}
const runs = Number(opts.runs);
const LIMIT = 120_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function eventually(holds, what) {
  const give_up = Date.now() + LIMIT;
  for (;;) {
    const got = await holds().catch(() => null);
    if (got) return got;
    if (Date.now() > give_up) throw new Error(`never: ${what}`);
    await sleep(20);
  }
}

const scratch = mkdtempSync(join(tmpdir(), "zuv-paint-"));
const bare_page = join(scratch, "page.html");
writeFileSync(bare_page, "<!doctype html><title>Zuv</title><p>Zuv</p>\n");

/** The epoch time of the first contentful paint of the page the browser in `profile` shows first. */
async function painted_at(profile, url_start) {
  const port_file = join(profile, "DevToolsActivePort");
  const port = await eventually(async () => existsSync(port_file) && readFileSync(port_file, "utf8").split("\n")[0], "the browser's port");
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  try {
    const page = await eventually(async () => browser.contexts()[0].pages().find((p) => p.url().startsWith(url_start)), "the page");
    return await eventually(
      () =>
        page.evaluate(() => {
          const fcp = performance.getEntriesByName("first-contentful-paint")[0];
          return fcp ? performance.timeOrigin + fcp.startTime : null;
        }),
      "the first paint",
    );
  } finally {
    await browser.close().catch(() => {});
  }
}

/** Ends a process and waits until it has gone. */
async function end(child) {
  if (child.exitCode === null && child.signalCode === null) {
    const gone = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await gone;
  }
}

/** The bare browser: a start on a new profile, then one on the same profile. */
async function bare(profile) {
  const started = Date.now();
  const child = spawn(
    opts.chromium,
    ["--no-sandbox", "--disable-gpu", "--remote-debugging-port=0", `--app=file://${bare_page}`, `--user-data-dir=${profile}`, "--no-first-run"],
    { stdio: "ignore" },
  );
  try {
    return Math.round((await painted_at(profile, "file://")) - started);
  } finally {
    await end(child);
    rmSync(join(profile, "DevToolsActivePort"), { force: true });
  }
}

/** One program start on `road`, whose browser keeps its profile where the program puts it. */
async function zuv(road) {
  const args_file = join(road.home, "browser-args");
  rmSync(args_file, { force: true });
  const wrapper = join(road.home, "chromium");
  writeFileSync(
    wrapper,
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${args_file}'\n` +
      `exec '${opts.chromium}' --no-sandbox --disable-gpu --remote-debugging-port=0 "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  const m = road.mock_origin;
  const env = road.env({
    ANTHROPIC_API_KEY: "sk-paint-bench",
    ZUV_API_BASE: m,
    ZUV_RELAY_URL: `${m}/relay/v1/messages`,
    ZUV_COMMUNITY_BASE: `${m}/corvel`,
    ZUV_UPDATE_ENDPOINT: `${m}/releases/latest/download/latest.json`,
  });
  const started = Date.now();
  const child = spawn(opts.zuv, ["--browser", wrapper], { env, stdio: "ignore" });
  try {
    const profile = await eventually(async () => {
      if (!existsSync(args_file)) return null;
      const arg = readFileSync(args_file, "utf8").split("\n").find((a) => a.startsWith("--user-data-dir="));
      return arg?.slice("--user-data-dir=".length);
    }, "the browser's profile");
    const at = await painted_at(profile, "https://zuv.localhost/");
    rmSync(join(profile, "DevToolsActivePort"), { force: true });
    return Math.round(at - started);
  } finally {
    // The program takes its browser along.
    await end(child);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const times = { zuv_cold: [], zuv_warm: [], bare_cold: [], bare_warm: [] };
for (let i = 0; i < runs; i++) {
  // A cold program start is one in a new home, whose browser profile does not exist yet.
  const road = new Road({ zuv: opts.zuv, winsim: opts.winsim, mock: opts.mock, wine: false, out: scratch });
  try {
    await road.start_services("desktop");
    const profile = join(scratch, `bare-${i}`);
    times.bare_cold.push(await bare(profile));
    times.zuv_cold.push(await zuv(road));
    times.bare_warm.push(await bare(profile));
    times.zuv_warm.push(await zuv(road));
  } finally {
    await road.close();
  }
  console.log(
    `run ${i + 1}: zuv ${times.zuv_cold[i]} / ${times.zuv_warm[i]} ms, bare ${times.bare_cold[i]} / ${times.bare_warm[i]} ms (cold / warm)`,
  );
}
for (const kind of ["cold", "warm"]) {
  const z = median(times[`zuv_${kind}`]);
  const b = median(times[`bare_${kind}`]);
  console.log(`${kind}: idle screen painted ${z} ms, bare page ${b} ms, ratio ${(z / b).toFixed(2)} (medians of ${runs})`);
}
rmSync(scratch, { recursive: true, force: true });
process.exit(0);
