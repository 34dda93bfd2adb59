// Signed-distance drawing shared by the picture scripts: shapes are functions
// of a point answering its distance to the outline (negative inside), painted
// layer over layer with 4 x 4 samples per pixel.

export const sd_circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;
export const sd_ellipse = (cx, cy, rx, ry) => (x, y) => (Math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * Math.min(rx, ry);
export const sd_round_rect = (cx, cy, hw, hh, r) => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r;
  const qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
export const sd_segment = (ax, ay, bx, by) => (x, y) => {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const h = Math.min(1, Math.max(0, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * h, py - dy * h);
};
export const sd_capsule = (ax, ay, bx, by, r) => {
  const seg = sd_segment(ax, ay, bx, by);
  return (x, y) => seg(x, y) - r;
};
// A ring (outline) of any shape.
export const sd_outline = (sd, half_width) => (x, y) => Math.abs(sd(x, y)) - half_width;
// Only the part of a shape where keep(x, y) holds.
export const sd_clip = (sd, keep) => (x, y) => (keep(x, y) ? sd(x, y) : 1);

// Renders layers painted in order; 4 x 4 samples per pixel smooth the edges.
export function rasterise(width, height, layers) {
  const rgba = Buffer.alloc(width * height * 4);
  const n = 4;
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = px + (sx + 0.5) / n;
          const y = py + (sy + 0.5) / n;
          let cr = 0;
          let cg = 0;
          let cb = 0;
          let ca = 0;
          for (const layer of layers) {
            if (layer.sd(x, y) >= 0) continue;
            const [lr, lg, lb, la] = layer.color(x, y);
            cr = lr * la + cr * (1 - la);
            cg = lg * la + cg * (1 - la);
            cb = lb * la + cb * (1 - la);
            ca = la + ca * (1 - la);
          }
          r += cr;
          g += cg;
          b += cb;
          a += ca;
        }
      }
      const o = (py * width + px) * 4;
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

