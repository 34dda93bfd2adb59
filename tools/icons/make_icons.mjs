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

const here = dirname(fileURLToPath(import.meta.url));
const out_dir = join(here, "..", "..", "src", "shell", "icons");

const round_rect = (cx, cy, hw, hh, r) => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
const ring = (cx, cy, r, w) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) - w;
const segment = (ax, ay, bx, by, w) => (x, y) => {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const h = Math.min(1, Math.max(0, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * h, py - dy * h) - w;
};
const union = (...f) => (x, y) => Math.min(...f.map((g) => g(x, y)));
// The gauge leaves a gap at the bottom.
const arc = (cx, cy, r, w) => (x, y) => (y > cy + r * 0.55 && Math.abs(x - cx) < r * 0.6 ? 1 : ring(cx, cy, r, w)(x, y));

// In a 1 x 1 square.
const layers = [
  { sd: round_rect(0.5, 0.5, 0.47, 0.47, 0.14), color: () => [22, 27, 34, 1] },
  { sd: arc(0.5, 0.5, 0.33, 0.045), color: (x) => [255, 107 + Math.round(40 * x), 0, 1] },
  {
    sd: union(segment(0.36, 0.36, 0.64, 0.36, 0.045), segment(0.64, 0.36, 0.36, 0.64, 0.045),
              segment(0.36, 0.64, 0.64, 0.64, 0.045)),
    color: () => [0, 255, 136, 1],
  },
];

function rasterise(size) {
  const n = 4;  // samples per axis
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = (px + (sx + 0.5) / n) / size;
          const y = (py + (sy + 0.5) / n) / size;
          let cr = 0, cg = 0, cb = 0, ca = 0;
          for (const layer of layers) {
            if (layer.sd(x, y) >= 0) continue;
            const [lr, lg, lb, la] = layer.color(x, y);
            cr = lr * la + cr * (1 - la);
            cg = lg * la + cg * (1 - la);
            cb = lb * la + cb * (1 - la);
            ca = la + ca * (1 - la);
          }
          r += cr; g += cg; b += cb; a += ca;
        }
      }
      const o = (py * size + px) * 4;
      if (a > 0) {
        rgba[o] = Math.round(r / a);
        rgba[o + 1] = Math.round(g / a);
        rgba[o + 2] = Math.round(b / a);
      }
      rgba[o + 3] = Math.round((a / (n * n)) * 255);
    }
  }
  return rgba;
}

const check = process.argv.includes("--check");
let stale = 0;
for (const size of [512, 16]) {
  const file = join(out_dir, `zuv-${size}.png`);
  const rgba = rasterise(size);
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
