// Builds the page once before any test runs, so tests of the build output and
// the browser tests always see the current sources, with or without an
// earlier `npm run build`.
import { resolve } from "node:path";
import { build } from "vite";

export default async function setup() {
  await build({ root: resolve(import.meta.dirname, ".."), logLevel: "warn" });
}
