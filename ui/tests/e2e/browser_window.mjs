#!/usr/bin/env node
// The program's own window, `zuv --browser PATH`, in Debian's Chromium under
// Xvfb with openbox, against a winsim machine and mock-services:
//
//   node ui/tests/e2e/browser_window.mjs --zuv PATH --winsim PATH --mock PATH --out DIR
//
// One window start covers most properties: the idle screen in a window titled
// "Zuv" with a 920 x 800 page area; no listening socket of the program and no
// 64-hex secret in its or the browser's command line or environment; the road
// idle → analysis → results → apply → done over the pipe; a second start that
// restores the minimised window and starts no browser; the maximize toggle;
// a restart that closes the old window, after which the chosen language and
// the reboot flag are still there and, on a screen scaled by 1.5, the page
// area is still 920 x 800 CSS pixels; closing the window ends the program. Started
// without LOCALAPPDATA, the program keeps its instance gate and browser profile
// in ~/.local/state/Zuv (the state folder 0700), whatever another user made under the shared
// temporary folder. Last,
// a browser that closes the pipe at once fails the start.
//
// The browser runs under strace: from its start to its end, no process of its
// tree looks a name up or connects to any address (no name resolves; a
// datagram socket's connect that sends nothing, the resolver's reachability
// probe, is no contact). A
// flood on the instance socket leaves the window answering; a second start
// against a stopped browser or a stopped program fails within its limit and
// says so; a killed browser fails the program, a terminated program takes
// its browser's whole group along; bad argument pairs are refused.
//
// The program talks to its browser over the pipe only. So that this test can
// look into the window, the browser it is given is a small script that starts
// Chromium with a debugging port as well; the program knows nothing of it.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { connect } from "node:net";
import { chmodSync, chownSync, existsSync, lstatSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { Road } from "./harness.mjs";

const { values: opts } = parseArgs({
  options: {
    zuv: { type: "string" },
    winsim: { type: "string" },
    mock: { type: "string" },
    out: { type: "string" },
  },
});
for (const k of ["zuv", "winsim", "mock", "out"]) if (!opts[k]) throw new Error(`--${k} is required`);
mkdirSync(opts.out, { recursive: true });

const t0 = Date.now();
const log = (s) => console.log(`[window] ${((Date.now() - t0) / 1000).toFixed(1)}s ${s}`);
const LONG = 120_000;

/** Waits until `holds` answers a true value (tried every 50 ms), or fails with `what`. */
async function eventually(holds, what, limit_ms = LONG) {
  const give_up = Date.now() + limit_ms;
  for (;;) {
    const got = await holds();
    if (got) return got;
    if (Date.now() > give_up) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const alive = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
};

/** When a process started, in milliseconds since the epoch (10 ms steps). */
function started_at(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const boot = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);
  return boot * 1000 + ticks * 10;
}

/** The socket inodes the process holds open. */
function socket_inodes(pid) {
  const out = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) out.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  return out;
}

/** Inodes of listening TCP sockets and of every UDP socket on the machine. */
function listening_inodes() {
  const out = new Set();
  for (const [file, listening_only] of [["tcp", true], ["tcp6", true], ["udp", false], ["udp6", false]]) {
    const lines = readFileSync(`/proc/net/${file}`, "utf8").trim().split("\n").slice(1);
    for (const line of lines) {
      const f = line.trim().split(/\s+/);
      if (!listening_only || f[3] === "0A") out.add(f[9]);
    }
  }
  return out;
}

const SECRET = /[0-9a-fA-F]{64}/;
const proc_text = (pid, what) => readFileSync(`/proc/${pid}/${what}`, "latin1").replaceAll("\0", "\n");

/** The program started as `zuv --browser WRAPPER` (pid), by process list. */
function window_programs() {
  return readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d) && alive(d))
    .filter((d) => {
      try {
        return proc_text(d, "cmdline").split("\n").join(" ").includes(`--browser ${road.wrapper}`);
      } catch {
        return false;
      }
    })
    .map(Number);
}

let road;
const problems = [];

/** The window program's environment: no LOCALAPPDATA, so it keeps its local files in ~/.local/state. */
function window_env(extra = {}) {
  const env = road.env(extra);
  delete env.LOCALAPPDATA;
  delete env.XDG_STATE_HOME;
  return env;
}

async function start_window(role, extra = {}) {
  const m = road.mock_origin;
  const env = window_env({
    ...extra,
    ANTHROPIC_API_KEY: "sk-road-test",
    ZUV_API_BASE: m,
    ZUV_RELAY_URL: `${m}/relay/v1/messages`,
    ZUV_COMMUNITY_BASE: `${m}/corvel`,
    ZUV_UPDATE_ENDPOINT: `${m}/releases/latest/download/latest.json`,
  });
  const child = spawn(opts.zuv, ["--browser", road.wrapper], { env, stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const ended = new Promise((r) => child.once("exit", (code) => r({ code, err })));
  road.children.push(child);
  return { child, ended, role };
}

/** Connects to the browser the program started last; answers its page once the idle screen shows. */
async function attach(launch) {
  const port_file = join(road.profile, "DevToolsActivePort");
  const port = await eventually(() => existsSync(port_file) && readFileSync(port_file, "utf8").split("\n")[0], "the browser's port");
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const context = browser.contexts()[0];
  const page = await eventually(() => context.pages().find((p) => p.url().startsWith("https://zuv.localhost/")), "the window's page");
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  page.on("console", (msg) => msg.type() === "error" && problems.push(`console: ${msg.text()}`));
  page.on("dialog", (d) => void d.accept());
  const cdp = await browser.newBrowserCDPSession();
  const { targetInfo } = await (await context.newCDPSession(page)).send("Target.getTargetInfo");
  const window_state = async () => {
    const { bounds } = await cdp.send("Browser.getWindowForTarget", { targetId: targetInfo.targetId });
    return bounds.windowState;
  };
  return { browser, page, cdp, targetInfo, window_state, launch };
}

/** Calls one of the page's bridge operations from inside the page, as the page would. */
const page_call = (page, cmd, args = {}) =>
  page.evaluate(
    ([cmd, args]) =>
      new Promise((resolve) => {
        const id = 1e9 + Math.floor(Math.random() * 1e6);
        const settle = window.__zuvResolve;
        window.__zuvResolve = (i, ok, value) => {
          if (i !== id) return settle(i, ok, value);
          window.__zuvResolve = settle;
          resolve({ ok, value });
        };
        window.webkit.messageHandlers.zuv.postMessage(JSON.stringify({ id, cmd, args }));
      }),
    [cmd, args],
  );

/** The time from the program's start to the page's first contentful paint, in ms. */
async function first_paint_ms(page, pid) {
  const painted = await eventually(
    () => page.evaluate(() => {
      const fcp = performance.getEntriesByName("first-contentful-paint")[0];
      return fcp ? performance.timeOrigin + fcp.startTime : null;
    }),
    "the first paint",
  );
  return Math.round(painted - started_at(pid));
}

/** Every network connect or datagram of the browsers' trees, from their traces. */
function network_calls() {
  const out = [];
  for (const f of readdirSync(road.home).filter((f) => f.startsWith("trace."))) {
    for (const line of readFileSync(join(road.home, f), "utf8").split("\n")) {
      const inet = /AF_INET6?\b|<(TCP|UDP)v?6?:/.test(line);
      // Bytes on a TCP connection the browser accepted (this test's own
      // debugging connection) are no contact; a connect, a datagram or an
      // addressed message is.
      const sends = /^\d+ (sendto|sendmsg|sendmmsg)\(/.test(line);
      const contact =
        /^\d+ connect\(\d+<TCP/.test(line) ||
        /htons\(53\)/.test(line) ||
        (sends && (/^\d+ \w+\(\d+<UDP/.test(line) || /sa_family=AF_INET/.test(line)));
      if ((inet && contact) || /connect\(.*(nscd|resolve)/.test(line)) out.push(line);
    }
  }
  return out;
}

/**
 * The requests for the page's host that the browsers' network service started
 * a job for (what would reach a host), from their net logs. A request the
 * program answers through its interception starts none.
 */
function page_requests_on_the_network() {
  const out = [];
  for (const f of readdirSync(road.home).filter((f) => f.startsWith("netlog."))) {
    const log = readFileSync(join(road.home, f), "utf8");
    const start_job = /"URL_REQUEST_START_JOB":(\d+)/.exec(log)?.[1];
    assert.ok(start_job, `${f} is a net log`);
    for (const line of log.split("\n")) {
      if (line.includes(`"type":${start_job}}`) && /"url":"https:\/\/zuv\.localhost[/:"]/.test(line)) out.push(`${f}: ${line}`);
    }
  }
  return out;
}

/** Makes `count` connections to the instance socket, as a flood would: most ask to show, some send junk or nothing. */
async function flood_instance_socket(count) {
  const socket_path = join(road.profile, "..", "instance", "window.sock");
  let done = 0;
  const one = (i) =>
    new Promise((resolve) => {
      const c = connect(socket_path);
      // Read what the program answers, so the end of the connection is seen.
      c.resume();
      c.on("error", resolve);
      c.on("close", resolve);
      c.on("connect", () => {
        if (i % 10 === 0) c.end("x".repeat(4096));
        else if (i % 10 === 1) c.destroy();
        else c.end("show\n");
      });
    }).then(() => done++);
  const running = new Set();
  for (let i = 0; i < count; i++) {
    const p = one(i).then(() => running.delete(p));
    running.add(p);
    if (running.size >= 200) await Promise.race(running);
  }
  await Promise.all(running);
  return done;
}

/** Destroys every X window named "Zuv" through Xlib, as another X client may. */
function destroy_x_windows_named_zuv() {
  const script = [
    "import ctypes, re, subprocess",
    'out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout',
    "x = ctypes.cdll.LoadLibrary('libX11.so.6')",
    "x.XOpenDisplay.restype = ctypes.c_void_p",
    "d = ctypes.c_void_p(x.XOpenDisplay(None))",
    `for i in re.findall(r'(0x[0-9a-f]+) "Zuv": \\(', out): x.XDestroyWindow(d, ctypes.c_ulong(int(i, 16)))`,
    "x.XSync(d, 0)",
  ].join("\n");
  const r = spawnSync("python3", ["-c", script], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
}

const launches = () => (existsSync(road.launches) ? readFileSync(road.launches, "utf8").trim().split("\n").filter(Boolean) : []);
const x_window_named_zuv = () => /"Zuv": \(/.test(spawnSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).stdout);

async function main() {
  road = new Road({ ...opts, wine: false });
  await road.start_services("desktop");
  road.local = join(road.home, ".local", "state", "Zuv");
  road.profile = join(road.local, "browser");
  // What another user could make under the shared temporary folder before the
  // program starts: it must not matter (an open instance folder there once
  // stopped the start, an open profile there took the browser's files).
  const planted = join(road.home, "tmp", "Zuv");
  for (const d of [planted, join(planted, "instance"), join(planted, "browser")]) {
    mkdirSync(d, { recursive: true });
    chmodSync(d, 0o777);
    if (process.getuid() === 0) chownSync(d, 65534, 65534);
  }
  road.launches = join(road.home, "launches");
  road.wrapper = join(road.home, "chromium");
  // The scale of the screen the browser believes it draws on, when the file "scale" says one.
  const scale_file = join(road.home, "scale");
  // Every launch runs under strace, which records each connect and datagram of the browser's tree.
  writeFileSync(
    road.wrapper,
    `#!/bin/sh\necho $$ >> '${road.launches}'\n` +
      `scale=; [ -f '${scale_file}' ] && scale="--force-device-scale-factor=$(cat '${scale_file}')"\n` +
      `exec strace -f -qq -yy --seccomp-bpf -e trace=connect,sendto,sendmsg,sendmmsg -o '${road.home}/trace.'$$ ` +
      `/usr/bin/chromium --no-sandbox --disable-gpu --remote-debugging-port=0 --log-net-log='${road.home}/netlog.'$$ $scale "$@"\n`,
  );
  chmodSync(road.wrapper, 0o755);

  // A window manager, so the window can be minimised and maximised.
  const wm = spawn("openbox", [], { stdio: "ignore" });
  road.children.push(wm);
  await eventually(() => spawnSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }).stdout.includes("window id"), "openbox");

  // ---------------------------------------------------------------- start
  const first = await start_window("first");
  let w = await attach(first);
  const zuv_pid = first.child.pid;
  await w.page.getByRole("button", { name: /⚡ ANAL[IY][ZS]/ }).waitFor({ timeout: LONG });
  const paint_cold = await first_paint_ms(w.page, zuv_pid);
  log(`first start: idle screen painted ${paint_cold} ms after the program started`);
  await eventually(() => x_window_named_zuv(), 'an X window named "Zuv"');
  assert.equal(await w.page.title(), "Zuv");
  await eventually(async () => {
    const [iw, ih] = await w.page.evaluate(() => [innerWidth, innerHeight]);
    return iw === 920 && ih === 800;
  }, "a 920 x 800 page area");
  await w.page.screenshot({ path: join(opts.out, "window-idle.png") });
  // A short idle: the browser's own services would look their hosts up by now.
  await new Promise((r) => setTimeout(r, 15_000));
  assert.deepEqual(network_calls(), [], "no lookup and no connect from the browser's tree");

  // The instance gate and the profile are in the user's own state folder, which nobody else may enter.
  for (const d of [join(road.home, ".local", "state"), join(road.local, "instance")]) {
    const st = lstatSync(d);
    assert.ok(st.isDirectory() && (st.mode & 0o777) === 0o700 && st.uid === process.getuid(), `${d} is a private folder`);
  }
  assert.ok(existsSync(join(road.profile, "Default")), "the browser profile is in the state folder");
  assert.deepEqual(readdirSync(join(planted, "browser")), [], "nothing went into the planted profile");

  // Nothing listens, nothing secret stands where other programs can read it.
  const browser_pid = Number(launches()[0]);
  const theirs = socket_inodes(zuv_pid);
  const listening = listening_inodes();
  assert.deepEqual([...theirs].filter((i) => listening.has(i)), [], "the program listens on no TCP or UDP socket");
  for (const pid of [zuv_pid, browser_pid]) {
    for (const what of ["cmdline", "environ"]) {
      assert.equal(SECRET.exec(proc_text(pid, what)), null, `no 64-hex secret in the ${what} of ${pid}`);
    }
  }

  // The page's language, chosen here, must survive the restart below.
  await w.page.getByRole("button", { name: "ES", exact: true }).click();
  await w.page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).waitFor();
  assert.equal(await w.page.evaluate(() => localStorage.getItem("zuv_lang")), "es");

  // ---------------------------------------------------------------- road
  await w.page.getByRole("button", { name: "⚡ ANALIZAR Y OPTIMIZAR" }).click();
  const apply = w.page.getByRole("button", { name: "▶ Aplicar" });
  await apply.or(w.page.getByRole("alert")).first().waitFor({ timeout: LONG });
  assert.ok(await apply.isVisible(), `results, not an error: ${await w.page.locator("main").innerText()}`);
  await w.page.screenshot({ path: join(opts.out, "window-results.png") });
  await apply.click();
  await w.page.getByText("✓ Optimizaciones aplicadas").waitFor({ timeout: LONG });
  assert.equal(await w.page.evaluate(() => localStorage.getItem("zuv_needs_reboot")), "1");
  await w.page.screenshot({ path: join(opts.out, "window-done.png") });
  log("the road idle → analysis → results → apply → done held over the pipe");

  // ------------------------------------------------------- second start
  await w.cdp.send("Browser.setWindowBounds", { windowId: (await w.cdp.send("Browser.getWindowForTarget", { targetId: w.targetInfo.targetId })).windowId, bounds: { windowState: "minimized" } });
  await eventually(async () => (await w.window_state()) === "minimized", "the window minimised");
  const second = await start_window("second");
  const second_end = await second.ended;
  assert.equal(second_end.code, 0, second_end.err);
  await eventually(async () => (await w.window_state()) === "normal", "the first window restored by the second start");
  assert.equal(launches().length, 1, "the second start started no browser");
  log("a second start restored the first window");

  // ---------------------------------------------------------------- flood
  const flooded = await flood_instance_socket(20_000);
  assert.deepEqual(await page_call(w.page, "plugin:window|toggle_maximize"), { ok: true, value: null });
  await eventually(async () => (await w.window_state()) === "maximized", "the window answering after the flood");
  assert.deepEqual(await page_call(w.page, "plugin:window|toggle_maximize"), { ok: true, value: null });
  await eventually(async () => (await w.window_state()) === "normal", "the window restored after the flood");
  const after_flood = await (await start_window("after the flood")).ended;
  assert.equal(after_flood.code, 0, after_flood.err);
  log(`after ${flooded} connections on the instance socket the window still answers`);

  // ------------------------------------------- a stopped browser, a stopped program
  const wait_ms = { ZUV_TEST_INSTANCE_WAIT_MS: "3000" };
  for (const [what, group] of [["browser", -browser_pid], ["program", zuv_pid]]) {
    process.kill(group, "SIGSTOP");
    const stuck = await (await start_window(`against a stopped ${what}`, wait_ms)).ended;
    process.kill(group, "SIGCONT");
    assert.equal(stuck.code, 1, `a second start against a stopped ${what}`);
    assert.equal(stuck.err, "Error arrancando Zuv: the Zuv that is already running did not bring its window up\n");
  }
  const resumed = await (await start_window("after the stops")).ended;
  assert.equal(resumed.code, 0, resumed.err);
  assert.equal(launches().length, 1, "no second start started a browser");
  log("second starts against a stopped browser and a stopped program failed within their limit");

  // ------------------------------------------------------ maximize toggle
  assert.deepEqual(await page_call(w.page, "plugin:window|toggle_maximize"), { ok: true, value: null });
  await eventually(async () => (await w.window_state()) === "maximized", "the window maximised");
  assert.ok((await w.page.evaluate(() => innerWidth)) > 920, "the page area grew with the window");
  assert.deepEqual(await page_call(w.page, "plugin:window|toggle_maximize"), { ok: true, value: null });
  await eventually(async () => (await w.window_state()) === "normal", "the window restored");
  await eventually(async () => {
    const [iw, ih] = await w.page.evaluate(() => [innerWidth, innerHeight]);
    return iw === 920 && ih === 800;
  }, "the 920 x 800 page area back");

  // ---------------------------------------------------------------- restart
  // The restarted window draws at 1.5 device pixels per CSS pixel.
  writeFileSync(scale_file, "1.5");
  rmSync(join(road.profile, "DevToolsActivePort"), { force: true });
  void page_call(w.page, "plugin:process|restart").catch(() => {});
  await first.ended;
  assert.ok(!alive(browser_pid), "the old window's browser closed before the old program ended");
  await w.browser.close().catch(() => {});
  const restarted = await eventually(() => window_programs()[0], "the restarted program");
  w = await attach({ child: { pid: restarted } });
  assert.equal(launches().length, 2, "the restarted program started one browser");
  // The stored values belong to the fixed origin, so the new window has them.
  assert.equal(await w.page.evaluate(() => localStorage.getItem("zuv_lang")), "es");
  assert.equal(await w.page.evaluate(() => localStorage.getItem("zuv_needs_reboot")), "1");
  await w.page.getByText("Comprobando que las optimizaciones siguen activas tras el reinicio…").waitFor({ timeout: LONG });
  const paint_warm = await first_paint_ms(w.page, restarted);
  log(`restart (warm): idle screen painted ${paint_warm} ms after the program started`);
  assert.equal(await w.page.evaluate(() => devicePixelRatio), 1.5);
  await eventually(async () => {
    const [iw, ih] = await w.page.evaluate(() => [innerWidth, innerHeight]);
    return iw === 920 && ih === 800;
  }, "a 920 x 800 page area (CSS pixels) after the restart, at a scale of 1.5");
  const { bounds: scaled } = await w.cdp.send("Browser.getWindowForTarget", { targetId: w.targetInfo.targetId });
  log(`at a scale of 1.5 the window is ${scaled.width} x ${scaled.height} DIP around a 920 x 800 page`);

  // ---------------------------------------------------------------- close
  const closing = Date.now();
  await w.page.close();
  await eventually(() => !alive(restarted), "the program ended with its window");
  log(`closing the window ended the program after ${Date.now() - closing} ms`);
  await w.browser.close().catch(() => {});

  // ------------------------------------------------- a browser that goes at once
  const quitter = spawnSync(opts.zuv, ["--browser", "/bin/true"], { env: window_env(), encoding: "utf8", timeout: LONG });
  assert.equal(quitter.status, 1);
  assert.equal(quitter.stderr, "Error arrancando Zuv: the browser closed before it opened the window\n");
  // One that says why says it to the user too.
  const complainer = join(road.home, "complainer");
  writeFileSync(complainer, "#!/bin/sh\necho 'some early noise' >&2\necho 'Missing X server or $DISPLAY' >&2\nexit 1\n");
  chmodSync(complainer, 0o755);
  const complained = spawnSync(opts.zuv, ["--browser", complainer], { env: road.env(), encoding: "utf8", timeout: LONG });
  assert.equal(complained.status, 1);
  assert.equal(
    complained.stderr,
    "Error arrancando Zuv: the browser closed before it opened the window\nsome early noise\nMissing X server or $DISPLAY\n",
  );

  // Bad argument pairs.
  for (const args of [["--browser", road.wrapper, "--browser", road.wrapper], ["--serve", "--browser", road.wrapper]]) {
    const bad = spawnSync(opts.zuv, args, { env: road.env(), encoding: "utf8", timeout: LONG });
    assert.equal(bad.status, 2, args.join(" "));
    assert.match(bad.stderr, /^Error arrancando Zuv: --browser /, args.join(" "));
  }

  // A window destroyed from outside (as `xdotool windowclose` does) ends its
  // program as a closed one does, and the start that asked for it opens its own.
  {
    const n = launches().length;
    rmSync(join(road.profile, "DevToolsActivePort"), { force: true });
    const run = await start_window("destroyed window");
    const v = await attach(run);
    await v.page.getByRole("button", { name: /⚡ ANAL[IY][ZS]/ }).waitFor({ timeout: LONG });
    await eventually(() => x_window_named_zuv(), 'an X window named "Zuv" to destroy');
    const group = Number(await eventually(() => launches()[n], "the browser's launch"));
    destroy_x_windows_named_zuv();
    assert.ok(!x_window_named_zuv(), "the window destroyed");
    rmSync(join(road.profile, "DevToolsActivePort"), { force: true });
    const taker = await start_window("after the window was destroyed");
    await eventually(() => run.child.exitCode !== null || run.child.signalCode !== null, "the program without a window ended");
    assert.equal((await run.ended).code, 0, (await run.ended).err);
    await v.browser.close().catch(() => {});
    await eventually(() => spawnSync("pgrep", ["-g", String(group)]).status === 1, "the windowless browser's group gone");
    const t = await attach(taker);
    await t.page.getByRole("button", { name: /⚡ ANAL[IY][ZS]/ }).waitFor({ timeout: LONG });
    await eventually(() => x_window_named_zuv(), 'the new window named "Zuv"');
    assert.equal(launches().length, n + 2, "the later start opened one browser");
    await t.page.close();
    const taken = await taker.ended;
    assert.equal(taken.code, 0, taken.err);
    await t.browser.close().catch(() => {});
    log("a window destroyed from outside ended its program; the later start opened its own");
  }

  // A browser killed under its window fails the program; a terminated program takes its browser's group along.
  for (const [what, end] of [["killed browser", (zuv, browser) => process.kill(-browser, "SIGKILL")], ["terminated program", (zuv) => process.kill(zuv, "SIGTERM")]]) {
    const n = launches().length;
    rmSync(join(road.profile, "DevToolsActivePort"), { force: true });
    const run = await start_window(what);
    const v = await attach(run);
    await v.page.getByRole("button", { name: /⚡ ANAL[IY][ZS]/ }).waitFor({ timeout: LONG });
    const group = Number(await eventually(() => launches()[n], "the browser's launch"));
    end(run.child.pid, group);
    const ended = await run.ended;
    await v.browser.close().catch(() => {});
    if (what === "killed browser") {
      assert.equal(ended.code, 1, `${what}: ${ended.err}`);
      assert.ok(ended.err.startsWith("Error arrancando Zuv: the browser closed while the window was open"), ended.err);
    } else {
      assert.equal(ended.code, null, `${what}: ${ended.err}`);
    }
    await eventually(() => spawnSync("pgrep", ["-g", String(group)]).status === 1, `${what}: the browser's whole group gone`);
  }

  assert.deepEqual(network_calls(), [], "no lookup and no connect from any browser's tree");
  // Every request of the page, its window's first included, was answered by
  // the program before it reached the browser's network service.
  assert.deepEqual(page_requests_on_the_network(), [], "no request for the page's host on the network");
  assert.deepEqual(problems, [], "no error in the page");
  writeFileSync(join(opts.out, "window-timings.json"), JSON.stringify({ paint_cold, paint_warm }) + "\n");
}

try {
  await main();
  log("held");
} catch (e) {
  console.error("[window] failed:", e);
  process.exitCode = 1;
} finally {
  // A failed run may leave the restarted program and its browser behind.
  if (road?.wrapper) for (const pid of [...window_programs(), ...launches().map(Number)]) if (alive(pid)) process.kill(pid, "SIGKILL");
  await road?.close();
  // A debugging connection left open by a failure must not keep the test waiting.
  process.exit();
}
