// Builds the page once before any test runs, so tests of the build output and
// the browser tests always see the current sources, with or without an
// earlier `npm run build`.
import { resolve } from "node:path";
import { build } from "vite";

export default async function setup() {
  // The test runner sets NODE_ENV to "test", which would bundle React's
  // development build; the page under test must be the one that ships.
  const env = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({ root: resolve(import.meta.dirname, ".."), mode: "production", logLevel: "warn" });
  } finally {
    process.env.NODE_ENV = env;
  }
}
