// Draws the page's pictures (mascot, maker logo, page icon, icon sprite)
// procedurally and writes them to public/. With --check it writes nothing and
// fails when a committed picture differs from what this script draws; PNGs are
// compared by their decoded pixels, so a different zlib build cannot fail it.
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { decode_png, encode_png } from "./png.mjs";
import {
  rasterise,
  sd_capsule,
  sd_circle,
  sd_clip,
  sd_ellipse,
  sd_outline,
  sd_round_rect,
} from "./raster.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "public");

// ------------------------------------------------------- signed-distance art

const hex = (h, a = 1) => [
  parseInt(h.slice(1, 3), 16),
  parseInt(h.slice(3, 5), 16),
  parseInt(h.slice(5, 7), 16),
  a,
];
const mix = (c1, c2, t) => c1.map((v, i) => v + (c2[i] - v) * Math.min(1, Math.max(0, t)));

const flat = (c) => () => c;
const vertical = (top, bottom, y0, y1) => (_x, y) => mix(top, bottom, (y - y0) / (y1 - y0));

const ORANGE_LIGHT = hex("#FF8A2B");
const ORANGE = hex("#FF6B00");
const ORANGE_DARK = hex("#cc5500");
const INK = hex("#0d1117");
const STEEL = hex("#30363d");
const CARD = hex("#161b22");
const GREEN = hex("#00FF88");
const GREY = hex("#8b949e");

// The mascot: a small robot standing at rest, eyes calm, gauge on its chest.
function mascot_layers() {
  const L = (sd, color) => ({ sd, color });
  const layers = [];
  layers.push(L(sd_ellipse(150, 330, 92, 12), flat([0, 0, 0, 0.35])));
  // Antenna.
  layers.push(L(sd_capsule(150, 40, 150, 70, 3.5), flat(GREY)));
  layers.push(L(sd_circle(150, 32, 13), vertical(ORANGE_LIGHT, ORANGE_DARK, 19, 45)));
  layers.push(L(sd_circle(145, 27, 4), flat([255, 255, 255, 0.55])));
  // Legs and feet.
  for (const x of [118, 182]) {
    layers.push(L(sd_capsule(x, 300, x, 318, 10), flat(STEEL)));
    layers.push(L(sd_round_rect(x, 322, 22, 8, 8), flat(hex("#21262d"))));
  }
  // Arms hanging at rest, hands by the hips.
  for (const [sx, ex] of [
    [84, 62],
    [216, 238],
  ]) {
    layers.push(L(sd_capsule(sx, 222, ex, 276, 10), flat(ORANGE_DARK)));
    layers.push(L(sd_circle(ex, 284, 13), flat(STEEL)));
  }
  // Body with its chest panel and gauge.
  layers.push(L(sd_round_rect(150, 252, 72, 60, 30), vertical(ORANGE_LIGHT, ORANGE_DARK, 192, 312)));
  layers.push(L(sd_round_rect(150, 250, 40, 28, 10), flat(CARD)));
  const gauge_track = sd_outline(sd_circle(150, 256, 16), 3.5);
  layers.push(L(gauge_track, flat(STEEL)));
  layers.push(L(sd_clip(gauge_track, (x, y) => y < 262 || x < 150), flat(GREEN)));
  layers.push(L(sd_capsule(150, 256, 161, 246, 2), flat(hex("#e6edf3"))));
  // Neck.
  layers.push(L(sd_round_rect(150, 188, 24, 10, 4), flat(STEEL)));
  // Head with side bolts, visor, eyes and smile.
  for (const x of [54, 246]) layers.push(L(sd_circle(x, 122, 13), flat(STEEL)));
  layers.push(L(sd_round_rect(150, 122, 96, 62, 40), vertical(ORANGE_LIGHT, ORANGE_DARK, 60, 184)));
  layers.push(L(sd_ellipse(112, 82, 34, 9), flat([255, 255, 255, 0.18])));
  layers.push(L(sd_round_rect(150, 124, 72, 38, 28), flat(INK)));
  for (const x of [118, 182]) {
    // Half-lidded eyes: an idle robot, not an alarmed one.
    layers.push(L(sd_clip(sd_circle(x, 122, 13), (_x, y) => y > 116), flat(GREEN)));
    layers.push(L(sd_circle(x, 126, 16), flat([0, 255, 136, 0.12])));
  }
  layers.push(L(sd_clip(sd_outline(sd_circle(150, 130, 16), 2.5), (_x, y) => y > 138), flat(GREEN)));
  return layers;
}

// The maker's logo: two chain links on an orange tile.
function logo_layers() {
  const L = (sd, color) => ({ sd, color });
  const tile = sd_round_rect(60, 60, 58, 58, 26);
  const white = flat(hex("#ffffff"));
  const link_a = sd_outline(sd_capsule(36, 84, 56, 64, 15), 5.5);
  const link_b = sd_outline(sd_capsule(64, 56, 84, 36, 15), 5.5);
  return [
    L(tile, (x, y) => mix(ORANGE_LIGHT, ORANGE_DARK, (x + y) / 240)),
    L(sd_outline(sd_round_rect(60, 60, 55, 55, 23), 1.2), flat([255, 255, 255, 0.25])),
    L(link_a, white),
    // Link b passes over link a on its lower-left side and under it elsewhere.
    L(sd_clip(link_b, (x, y) => x + y < 118), white),
    L(sd_clip(link_a, (x, y) => x + y > 118 && x - y > -4 && x - y < 4), white),
    L(sd_clip(link_b, (x, y) => x + y >= 118), white),
  ];
}

// ------------------------------------------------------------------ SVG art

const FAVICON = `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="46" viewBox="0 0 48 46">
  <defs>
    <linearGradient id="zuv-body" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#FF8A2B"/>
      <stop offset="1" stop-color="#cc5500"/>
    </linearGradient>
  </defs>
  <path d="M14 1.5h20a3 3 0 0 1 2.6 1.5l10.4 18.5a3 3 0 0 1 0 3L36.6 43a3 3 0 0 1-2.6 1.5H14a3 3 0 0 1-2.6-1.5L1 24.5a3 3 0 0 1 0-3L11.4 3A3 3 0 0 1 14 1.5z" fill="url(#zuv-body)"/>
  <path d="M27.5 7 15 25.5h8.2L20 39l13-19.5h-8.3z" fill="#0d1117"/>
  <circle cx="24" cy="23" r="19" fill="none" stroke="#00FF88" stroke-width="1.5" stroke-dasharray="90 30" stroke-linecap="round" opacity="0.8"/>
</svg>
`;

const SPRITE_SYMBOLS = [
  ["docs-icon", "M6 3h9l5 5v13H6z M15 3v5h5 M9 12h8 M9 15h8 M9 18h5"],
  ["community-icon", "M4 5h16v10H9l-5 4z M8 9h8 M8 12h5"],
  ["video-icon", "M3 6h18v12H3z M10 9v6l5-3z"],
  ["mail-icon", "M3 6h18v12H3z M3 6l9 7 9-7"],
  ["feed-icon", "M5 19a1 1 0 1 0 0.1 0 M5 12a7 7 0 0 1 7 7 M5 5a14 14 0 0 1 14 14"],
  ["share-icon", "M6 12a2 2 0 1 0 0.1 0 M18 6a2 2 0 1 0 0.1 0 M18 18a2 2 0 1 0 0.1 0 M8 11l8-4 M8 13l8 4"],
];

const SPRITE =
  `<svg xmlns="http://www.w3.org/2000/svg" style="display: none">\n` +
  SPRITE_SYMBOLS.map(
    ([id, d]) =>
      `  <symbol id="${id}" viewBox="0 0 24 24">\n` +
      `    <path d="${d}" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>\n` +
      `  </symbol>\n`,
  ).join("") +
  `</svg>\n`;

// ------------------------------------------------------------------- output

const pictures = [
  { path: "assets/zuv-idle-D2-UrNSU.png", width: 300, height: 348, layers: mascot_layers },
  { path: "assets/logo-brovalink-BQkonWcO.png", width: 120, height: 120, layers: logo_layers },
  { path: "favicon.svg", text: FAVICON },
  { path: "icons.svg", text: SPRITE },
];

const check = process.argv.includes("--check");
let stale = 0;
for (const pic of pictures) {
  const file = join(root, pic.path);
  if (pic.text !== undefined) {
    const same = existsSync(file) && readFileSync(file, "utf8") === pic.text;
    if (check) {
      if (!same) stale++, console.error(`stale: public/${pic.path}`);
    } else {
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, pic.text);
    }
    continue;
  }
  const rgba = rasterise(pic.width, pic.height, pic.layers());
  if (check) {
    let same = false;
    if (existsSync(file)) {
      const got = decode_png(readFileSync(file));
      same = got.width === pic.width && got.height === pic.height && got.rgba.equals(rgba);
    }
    if (!same) stale++, console.error(`stale: public/${pic.path}`);
  } else {
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, encode_png(pic.width, pic.height, rgba));
  }
}
if (check && stale > 0) {
  console.error("pictures differ from scripts/make_images.mjs; run `npm run images`");
  process.exit(1);
}
if (!check) console.log(`wrote ${pictures.length} pictures to public/`);
