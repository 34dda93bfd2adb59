// Draws Zuv's product icon (a gauge ring around a "Z" on a dark tile) at the
// two sizes the executable carries: 512 x 512 for the window, 16 x 16 for the
// file icon and, as raw RGBA pixels (zuv-16.rgba), the default window icon.
// Writes them to src/shell/icons/;
// with --check writes nothing and fails when a committed icon differs.
// Run: node tools/icons/make_icons.mjs [--check]
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { decode_png, encode_png } from "../../ui/scripts/png.mjs";
import { rasterise, sd_capsule, sd_circle, sd_clip, sd_outline, sd_round_rect } from "../../ui/scripts/raster.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out_dir = join(here, "..", "..", "src", "shell", "icons");

const union = (...f) => (x, y) => Math.min(...f.map((g) => g(x, y)));
const ring = (cx, cy, r, w) => sd_outline(sd_circle(cx, cy, r), w);
// The gauge leaves a gap at the bottom.
const arc = (cx, cy, r, w) =>
  sd_clip(ring(cx, cy, r, w), (x, y) => !(y > cy + r * 0.55 && Math.abs(x - cx) < r * 0.6));

// In a 1 x 1 square.
const layers = [
  { sd: sd_round_rect(0.5, 0.5, 0.47, 0.47, 0.14), color: () => [22, 27, 34, 1] },
  { sd: arc(0.5, 0.5, 0.33, 0.045), color: (x) => [255, 107 + Math.round(40 * x), 0, 1] },
  {
    sd: union(sd_capsule(0.36, 0.36, 0.64, 0.36, 0.045), sd_capsule(0.64, 0.36, 0.36, 0.64, 0.045),
              sd_capsule(0.36, 0.64, 0.64, 0.64, 0.045)),
    color: () => [0, 255, 136, 1],
  },
];

// The layers scaled from the unit square to `size` pixels.
const at_size = (size) =>
  layers.map(({ sd, color }) => ({
    sd: (x, y) => sd(x / size, y / size),
    color: (x, y) => color(x / size, y / size),
  }));
const rasterise_icon = (size) => rasterise(size, size, at_size(size));

const check = process.argv.includes("--check");
let stale = 0;
for (const size of [512, 16]) {
  const file = join(out_dir, `zuv-${size}.png`);
  const rgba = rasterise_icon(size);
  if (check) {
    const got = existsSync(file) ? decode_png(readFileSync(file)) : null;
    if (!got || got.width !== size || !got.rgba.equals(rgba)) stale++, console.error(`stale: ${file}`);
  } else {
    writeFileSync(file, encode_png(size, size, rgba));
  }
  if (size === 16) {
    const raw = join(out_dir, "zuv-16.rgba");
    if (!check) writeFileSync(raw, rgba);
    else if (!existsSync(raw) || !readFileSync(raw).equals(rgba)) stale++, console.error(`stale: ${raw}`);
  }
}
if (stale) process.exit(1);
