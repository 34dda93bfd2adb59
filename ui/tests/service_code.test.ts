// The page recognises the service-unavailable code it was built with, and
// only that one: the code comes from the build, not from the page's source.
import { resolve } from "node:path";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";

const ROOT = resolve(import.meta.dirname, "..");
const OTHER = "ANALISIS_NO_DISPONIBLE";

let server: ViteDevServer;
beforeAll(async () => {
  server = await createServer({
    root: ROOT,
    logLevel: "silent",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    define: { ZUV_SERVICE_UNAVAILABLE_CODE: JSON.stringify(OTHER) },
  });
});
afterAll(() => server?.close());

test.each([
  [OTHER, "message"],
  ["SERVICE_UNAVAILABLE", "raw"],
])("a page built with another code: the answer %s shows the %s text", async (answer, shown) => {
  const flow = await server.ssrLoadModule("/src/flows/analysis.ts");
  const testing = await server.ssrLoadModule("/src/testing.tsx");
  expect(flow.SERVICE_UNAVAILABLE).toBe(OTHER);
  const bridge = testing.fake_native({
    scan_system: () => testing.SAMPLE_SCAN,
    run_benchmarks: () => ({ cpu_events_per_sec: 1, ram_mb_per_sec: 1, disk_iops: 1, measured: true, missing_tools: [] }),
    analyze_system: () => Promise.reject(answer),
  });
  const { ctx, store } = testing.flow_context(bridge);
  ctx.sleep = () => Promise.resolve();
  await flow.run_analysis(ctx);
  expect(store.get()).toMatchObject({ phase: "idle", error: shown === "message" ? flow.SERVICE_UNAVAILABLE_MESSAGE : answer });
});
