import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { lean_react } from "./scripts/lean_react.ts";

// Dates in tests are rendered in UTC so expected texts do not depend on the
// machine running them.
process.env.TZ = "UTC";

// The program's build hands the page its service-unavailable code, so the page
// recognises exactly what the program answers; a page built on its own gets
// the program's default.
const service_unavailable_code = process.env.ZUV_SERVICE_UNAVAILABLE_CODE ?? "SERVICE_UNAVAILABLE";

export default defineConfig({
  plugins: [lean_react(import.meta.dirname), react()],
  define: { ZUV_SERVICE_UNAVAILABLE_CODE: JSON.stringify(service_unavailable_code) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One module script and one stylesheet: the page is embedded in the
    // executable, so no preload helper, no split chunks, no source maps.
    modulePreload: false,
    sourcemap: false,
    assetsInlineLimit: 0,
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}", "tests/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/build_page.ts"],
    // A safety net against a test that never ends, not a measure of speed:
    // the longest road tests take several seconds here and a loaded two-core
    // machine can take a few times as long.
    testTimeout: 60_000,
  },
});
