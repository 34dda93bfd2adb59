// The build output is what the executable embeds: seven files, the pictures
// under their fixed names. The test run builds it first (tests/build_page.ts).
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { expect, test } from "vitest";

const DIST = resolve(import.meta.dirname, "../dist");

test("the build holds the seven page files", () => {
  const files = readdirSync(DIST, { recursive: true, encoding: "utf8" })
    .filter((f) => f.includes("."))
    .map((f) => f.replaceAll("\\", "/"))
    .sort();
  // The content hashes change with every source change: name them by kind before sorting.
  const kinds = files.map((f) => f.replace(/^assets\/index-[\w-]+\.(css|js)$/, "assets/index-HASH.$1")).sort();
  expect(kinds).toEqual([
    "assets/index-HASH.css",
    "assets/index-HASH.js",
    "assets/logo-brovalink-BQkonWcO.png",
    "assets/zuv-idle-D2-UrNSU.png",
    "favicon.svg",
    "icons.svg",
    "index.html",
  ]);
  const html = readFileSync(join(DIST, "index.html"), "utf8");
  const script = files.find((f) => f.endsWith(".js"))!;
  const style = files.find((f) => f.endsWith(".css"))!;
  expect(html).toContain(`<script type="module" crossorigin src="/${script}"></script>`);
  expect(html).toContain(`<link rel="stylesheet" crossorigin href="/${style}">`);
  expect(html.match(/<script/g)).toHaveLength(1);
  expect(html).toContain('<div id="root"></div>');
});

test.each([
  ["assets/zuv-idle-D2-UrNSU.png", 300, 348],
  ["assets/logo-brovalink-BQkonWcO.png", 120, 120],
])("%s is an 8-bit RGBA PNG of %i x %i", (file, width, height) => {
  const png = readFileSync(join(DIST, file));
  expect(png.subarray(12, 16).toString("latin1")).toBe("IHDR");
  expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([width, height, 8, 6]);
});
