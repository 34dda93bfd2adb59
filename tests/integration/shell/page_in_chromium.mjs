// Opens the page that `zuv --serve` prints in Debian's Chromium and checks
// what a browser sees: the policy on the page, the token kept out of every
// request line and referrer, and a command answered from inside the page.
// Usage: node page_in_chromium.mjs ZUV_EXE UI_DIR RESULTS_DIR
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [zuv_exe, ui_dir, results_dir] = process.argv.slice(2);
const { chromium } = createRequire(join(ui_dir, "package.json"))("playwright-core");

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

const home = mkdtempSync(join(tmpdir(), "zuv-page-"));
for (const d of ["tmp", "local", "data"]) mkdirSync(join(home, d));
const zuv = spawn(zuv_exe, ["--serve"], {
  env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), TMPDIR: join(home, "tmp"),
         LOCALAPPDATA: join(home, "local") },
  stdio: ["ignore", "pipe", "pipe"],
});
let stderr = "";
zuv.stderr.on("data", (d) => (stderr += d));
const url = await new Promise((resolve, reject) => {
  let out = "";
  zuv.stdout.on("data", (d) => {
    out += d;
    const m = out.match(/^zuv serving (http:\/\/127\.0\.0\.1:\d+\/#token=([0-9a-f]{64}))\n/);
    if (m) resolve(m[1]);
  });
  zuv.on("exit", () => reject(new Error(`zuv ended: ${stderr}`)));
});
const token = url.slice(url.indexOf("#token=") + 7);
const origin = new URL(url).origin;

const profile = mkdtempSync(join(tmpdir(), "zuv-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 920, height: 800 },
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
try {
  const requests = [];
  context.on("request", (r) => requests.push({ url: r.url(), headers: r.headers() }));
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));

  const response = await page.goto(url, { waitUntil: "load" });
  const policy = response.headers()["content-security-policy"] ?? "";
  check(response.status() === 200, `the page answered ${response.status()}`);
  check(/^default-src 'self'; connect-src 'self' https:\/\/\S+ https:\/\/\S+; style-src 'self' 'unsafe-inline'$/.test(policy),
        `policy: ${policy}`);
  await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0,
                             null, { timeout: 30_000 });
  check(!(await page.evaluate(() => location.href)).includes(token), "the token stayed in the address");

  // A command from inside the page, over the page's own origin and policy.
  const answer = await page.evaluate(async (t) => {
    const res = await fetch("/invoke/get_corvel_opt_in", {
      method: "POST",
      headers: { Authorization: `Bearer ${t}`, "Content-Type": "application/json" },
      body: "{}",
    });
    return { status: res.status, body: await res.text() };
  }, token);
  check(answer.status === 200 && answer.body === '{"ok":true,"value":null}',
        `get_corvel_opt_in: ${JSON.stringify(answer)}`);

  // The page's own pictures come from the program's origin.
  for (const picture of ["/assets/zuv-idle-D2-UrNSU.png", "/assets/logo-brovalink-BQkonWcO.png"]) {
    const status = await page.evaluate(async (p) => (await fetch(p)).status, picture);
    check(status === 200, `${picture}: ${status}`);
  }

  mkdirSync(results_dir, { recursive: true });
  await page.screenshot({ path: join(results_dir, "page_in_chromium.png") });

  for (const r of requests) {
    check(!r.url.includes(token), `token in a request line: ${r.url}`);
    check(!(r.headers.referer ?? "").includes(token), `token in a referrer: ${r.url}`);
    check(r.url.startsWith(origin), `request off the loopback origin: ${r.url}`);
  }
  check(problems.length === 0, `page errors: ${problems.join(" | ")}`);
  check(stderr === "", `zuv wrote: ${stderr}`);
} finally {
  await context.close();
  zuv.kill("SIGKILL");
  rmSync(profile, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("page in chromium: ok");
