// Prints the built page script's raw and brotli sizes (a benchmark, not a test).
// Builds the page first unless --no-build is given. Usage: node scripts/size.mjs
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const ui = resolve(import.meta.dirname, "..");
if (!process.argv.includes("--no-build")) {
  process.env.NODE_ENV = "production";
  const { build } = await import("vite");
  await build({ root: ui, mode: "production", logLevel: "warn" });
}
const assets = join(ui, "dist", "assets");
const BUDGET = 70_000;
for (const name of readdirSync(assets).filter((f) => /\.(js|css)$/.test(f)).sort()) {
  const raw = readFileSync(join(assets, name));
  const brotli = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  }).length;
  const note = name.endsWith(".js") ? `  (budget ${BUDGET}: ${brotli <= BUDGET ? "within" : `over by ${brotli - BUDGET}`})` : "";
  console.log(`${name}: ${raw.length} bytes raw, ${brotli} bytes brotli${note}`);
}
