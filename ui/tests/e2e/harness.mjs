// Processes of the end-to-end road: mock-services, a winsim machine and
// `zuv --serve` (the Linux build, or the Windows build under Wine), with a
// private home folder, and Debian's Chromium driven by playwright-core.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as http_server, request as http_request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

/** Reads a child's standard output until a line matches; answers the match. */
function first_line(child, pattern, what, limit_ms = 60_000) {
  return new Promise((resolve, reject) => {
    let text = "";
    // A start that never prints its line is a failure, not a hang of the road.
    const timer = setTimeout(() => reject(new Error(`${what} printed no address: ${text}`)), limit_ms);
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const m = pattern.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code}) before serving: ${text}`));
    });
  });
}

export class Road {
  /** @param {{zuv: string, winsim: string, mock: string, wine: boolean, "with-env"?: string, out: string}} opts */
  constructor(opts) {
    this.opts = opts;
    this.home = mkdtempSync(join(tmpdir(), "zuv-road-"));
    for (const d of ["tmp", "local", "data", "profile"]) mkdirSync(join(this.home, d), { recursive: true });
    this.machine = join(this.home, "machine.json");
    this.tools = join(this.home, "tools");
    this.children = [];
    this.zuv = null;
  }

  env(extra = {}) {
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, "data"),
      LOCALAPPDATA: join(this.home, "local"),
      ZUV_WINSIM_STATE: this.native_path(this.machine),
      ZUV_WINDOWS_TOOLS: this.native_path(this.tools),
      ...extra,
    };
    if (this.opts.wine) {
      env.WINEDEBUG = "-all";
      env.WINEPREFIX = process.env.WINEPREFIX ?? join(this.home, "wine");
      // TMPDIR stays the test run's: Wine finds the server that holds the
      // prefix under it, and one started with another would start a second
      // server on the same prefix, whose registry may not yet have the
      // overrides that make the prefix's system tools the forwarders, so that
      // the program would run Wine's own certutil and powershell. zuv_with_env
      // names the program's temporary folder to it instead.
    } else {
      env.TMPDIR = join(this.home, "tmp");
      // The machine's installed files are in the home folder, where the
      // program runs, each named by its whole Windows path (see winsim
      // --files); their paths refer to windir. Wine has its own windir and
      // real paths.
      env.windir = "C:\\Windows";
    }
    return env;
  }

  /** A path as the program sees it: under Wine the host's files are on drive Z:. */
  native_path(p) {
    return this.opts.wine ? "Z:" + p.replaceAll("/", "\\") : p;
  }

  /** A path the program answered, as the host sees it. */
  host_path(p) {
    if (!this.opts.wine) return p;
    if (/^[zZ]:/.test(p)) return p.slice(2).replaceAll("\\", "/");
    const drive_c = join(this.env().WINEPREFIX, "drive_c");
    return join(drive_c, p.replace(/^[cC]:/, "").replaceAll("\\", "/"));
  }

  /** The program's application folder. */
  app_dir() {
    return join(this.home, "data", "Zuv");
  }

  /**
   * The program's command line. Under Wine a program started from Linux gets
   * Wine's own APPDATA, LOCALAPPDATA, USERPROFILE, TMP and TEMP, whatever its
   * environment says, so the test build is started through zuv_with_env,
   * which names the home's folders to it as the Linux build takes them from
   * HOME, XDG_DATA_HOME, LOCALAPPDATA and TMPDIR.
   */
  zuv_command(args) {
    if (!this.opts.wine) return [this.opts.zuv, args];
    const with_env = this.opts["with-env"];
    if (!with_env) throw new Error("--with-env is required with --wine");
    const folders = [
      `APPDATA=${this.native_path(join(this.home, "data"))}`,
      `LOCALAPPDATA=${this.native_path(join(this.home, "local"))}`,
      `USERPROFILE=${this.native_path(this.home)}`,
      `TMP=${this.native_path(join(this.home, "tmp"))}`,
      `TEMP=${this.native_path(join(this.home, "tmp"))}`,
    ];
    return ["wine", [with_env, ...folders, "--", this.native_path(this.opts.zuv), ...args]];
  }

  winsim(...args) {
    const [cmd, argv] = this.opts.wine ? ["wine", [this.opts.winsim, ...args]] : [this.opts.winsim, args];
    const r = spawnSync(cmd, argv, { env: this.env(), cwd: this.home, encoding: "utf8" });
    if (r.status !== 0) throw new Error(`winsim ${args.join(" ")}: ${r.stderr}`);
    return r.stdout;
  }

  machine_json() {
    return JSON.parse(readFileSync(this.machine, "utf8"));
  }

  async start_services(preset = "desktop") {
    this.winsim("init", this.native_path(this.machine), "--preset", preset, "--tools", this.native_path(this.tools), "--files", this.native_path(this.home));
    // Every road starts from an empty application folder.
    rmSync(this.app_dir(), { recursive: true, force: true });
    const mock = spawn(this.opts.mock, ["--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
    this.children.push(mock);
    const [, origin] = await first_line(mock, /mock-services listening (http:\/\/127\.0\.0\.1:\d+)/, "mock-services");
    this.mock_origin = origin;
    // The front listens from here on, so its port can never be taken meanwhile.
    await this.open_front();
  }

  /**
   * Starts the program on a fresh port behind the road's front, which stays on
   * one port for the whole road: the page's local storage belongs to its
   * origin, and a restarted program cannot always have its old port back at
   * once (the closed connections linger).
   */
  async start_zuv() {
    return this.start_zuv_behind_front();
  }

  /** Starts the program on `port` (0: one the system picks); answers its page address. */
  async start_zuv_on(port = 0) {
    const m = this.mock_origin;
    const env = this.env({
      ANTHROPIC_API_KEY: "sk-road-test",
      ZUV_API_BASE: m,
      ZUV_RELAY_URL: `${m}/relay/v1/messages`,
      ZUV_COMMUNITY_BASE: `${m}/corvel`,
      ZUV_UPDATE_ENDPOINT: `${m}/releases/latest/download/latest.json`,
      // Each benchmark measures a second instead of its full window.
      ZUV_TEST_BENCHMARK_MS: "1000",
    });
    const [cmd, args] = this.zuv_command(["--serve", "--port", String(port)]);
    const child = spawn(cmd, args, { env, cwd: this.home, stdio: ["ignore", "pipe", "inherit"] });
    this.children.push(child);
    this.zuv = child;
    const [, url] = await first_line(child, /zuv serving (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/, "zuv", this.opts.wine ? 120_000 : 30_000);
    this.url = url;
    return url;
  }

  async start_zuv_behind_front() {
    // The program binds a port of its own choosing and names it, rather than
    // one picked here and bound later, which another process could take first.
    const url = await this.start_zuv_on(0);
    this.inner_port = Number(new URL(url).port);
    const token = url.split("#token=")[1];
    this.url = `http://127.0.0.1:${this.port}/#token=${token}`;
    return this.url;
  }

  /** The road's front on a port of its own for the whole road: passes every request on with the Host and Origin the program expects. */
  async open_front() {
    this.front = http_server((req, res) => {
      const headers = { ...req.headers, host: `127.0.0.1:${this.inner_port}` };
      if (headers.origin) headers.origin = `http://127.0.0.1:${this.inner_port}`;
      const up = http_request({ host: "127.0.0.1", port: this.inner_port, path: req.url, method: req.method, headers }, (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      });
      up.on("error", () => res.writeHead(502).end());
      req.pipe(up);
    });
    await new Promise((r) => this.front.listen(0, "127.0.0.1", r));
    this.port = this.front.address().port;
  }

  async stop_zuv() {
    const child = this.zuv;
    if (child === null || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    await gone;
    this.zuv = null;
  }

  async open_browser() {
    this.context = await chromium.launchPersistentContext(join(this.home, "profile"), {
      executablePath: "/usr/bin/chromium",
      headless: true,
      acceptDownloads: true,
      viewport: { width: 920, height: 800 },
      locale: "es-ES",
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    this.offsite = [];
    // Nothing may leave the machine: only the program's own origin is reachable.
    await this.context.route("**/*", (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === "127.0.0.1" && url.port === String(this.port)) return route.continue();
      this.offsite.push(url.href);
      return route.abort();
    });
    return this.context;
  }

  async close() {
    await this.context?.close().catch(() => {});
    this.front?.close();
    // A child killed by a signal has no exit code but a signal code.
    const running = this.children.filter((c) => c.exitCode === null && c.signalCode === null);
    const gone = running.map((c) => new Promise((r) => c.once("exit", r)));
    for (const c of running) c.kill("SIGTERM");
    await Promise.all(gone);
    // Browser helpers and the tools the program started may still be writing
    // their last files into the folder for a moment after their parents end
    // (a winsim tool's machine.json.lock, say). rmSync lists the folder once
    // and, off Windows, retries nothing, so each try here starts afresh.
    for (let attempt = 1; ; attempt++) {
      try {
        rmSync(this.home, { recursive: true, force: true });
        return;
      } catch (e) {
        if (e.code !== "ENOTEMPTY" || attempt === 100) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
}
