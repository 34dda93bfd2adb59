// The 1200 x 630 share card and the download of a data URL.
import { MAKER_DOMAIN, PALETTE } from "./constants";
import { round_half_up, score_color } from "./score";

const FONT = "'Inter', system-ui, sans-serif";
const font = (px: number, bold = false) => `${bold ? "bold " : ""}${px}px ${FONT}`;

function load_image(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    // A missing mascot only leaves the picture out of the card.
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

/** "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz" → "Intel Core i7-8700", at most 42 characters. */
export function card_cpu_name(cpu_model: string): string {
  const short = cpu_model
    .replace(/\(R\)|\(TM\)/gi, "")
    .replace(/CPU\s*@.*$/gi, "")
    .trim();
  return Array.from(short).slice(0, 42).join("");
}

export function card_hardware_line(cpu_model: string, mem_total_mb: number, distro_id: string, distro_version: string): string {
  const gb = round_half_up((mem_total_mb + 512) / 1024);
  return `${card_cpu_name(cpu_model)}  ·  ${gb} GB RAM  ·  ${distro_id} ${distro_version}`.trim();
}

type Ctx = CanvasRenderingContext2D;

function text_at(ctx: Ctx, s: string, x: number, y: number, f: string, color: string, align: CanvasTextAlign) {
  ctx.font = f;
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.fillText(s, x, y);
}

function line(ctx: Ctx, x1: number, y1: number, x2: number, y2: number) {
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x2, y2);
  ctx.stroke();
}

const TOP = -Math.PI / 2;
/** Space between the title "ZUV" and its subtitle, in pixels. */
export const SUBTITLE_GAP = 14;

function dial(ctx: Ctx, cx: number, score: number, caption: string) {
  const cy = 355;
  const color = score_color(score);
  ctx.lineWidth = 17;
  ctx.strokeStyle = PALETTE.border;
  ctx.beginPath();
  ctx.arc(cx, cy, 115, 0, 2 * Math.PI);
  ctx.stroke();
  ctx.strokeStyle = color;
  ctx.lineCap = "round";
  ctx.beginPath();
  ctx.arc(cx, cy, 115, TOP, TOP + 2 * Math.PI * (score / 100));
  ctx.stroke();
  ctx.lineCap = "butt";
  text_at(ctx, String(score), cx, 377, font(70, true), color, "center");
  text_at(ctx, "/100", cx, 405, font(20), PALETTE.muted, "center");
  text_at(ctx, caption, cx, 502, font(17, true), PALETTE.muted, "center");
}

type CardArgs = [before: number, after: number, cpu_model: string, mem_total_mb: number, distro_id: string, distro_version: string, image_path: string];

/** Draws the share card and answers it as a PNG data URL. */
export async function draw_score_card(...args: CardArgs): Promise<string> {
  return (await make_score_card(...args)).toDataURL("image/png");
}

/**
 * Draws the share card on a new canvas. The page's policy allows no data: or
 * blob: images, so the share dialog shows this canvas itself.
 */
export async function make_score_card(...[before, after, cpu_model, mem_total_mb, distro_id, distro_version, image_path]: CardArgs): Promise<HTMLCanvasElement> {
  const img = await load_image(image_path);
  const windows = distro_id === "windows";
  const canvas = document.createElement("canvas");
  canvas.width = 1200;
  canvas.height = 630;
  const ctx = canvas.getContext("2d");
  if (ctx === null) throw new Error("No se pudo crear el lienzo de la tarjeta");

  ctx.fillStyle = PALETTE.bg;
  ctx.fillRect(0, 0, 1200, 630);

  ctx.strokeStyle = PALETTE.orange;
  ctx.lineWidth = 3;
  ctx.strokeRect(2, 2, 1196, 626);

  const top = ctx.createLinearGradient(0, 0, 1200, 0);
  top.addColorStop(0, "transparent");
  top.addColorStop(0.3, PALETTE.orange);
  top.addColorStop(0.7, PALETTE.orange);
  top.addColorStop(1, "transparent");
  ctx.strokeStyle = top;
  ctx.lineWidth = 2;
  line(ctx, 0, 5, 1200, 5);

  text_at(ctx, "ZUV", 60, 80, font(52, true), PALETTE.orange, "left");
  // The title's width depends on the font the machine has (Segoe UI, DejaVu
  // Sans, …): a fixed place for the subtitle runs into it on some machines.
  const title_end = 60 + ctx.measureText("ZUV").width;
  text_at(ctx, windows ? "Windows AI Optimizer" : "Linux Kernel Optimizer", title_end + SUBTITLE_GAP, 73, font(18), PALETTE.muted, "left");
  text_at(ctx, MAKER_DOMAIN, 1140, 73, font(16), PALETTE.muted, "right");

  ctx.strokeStyle = PALETTE.border;
  ctx.lineWidth = 1;
  line(ctx, 60, 100, 1140, 100);

  text_at(
    ctx,
    windows ? "My Windows performance score" : "My Linux performance score",
    600,
    158,
    font(34, true),
    PALETTE.text,
    "center",
  );

  dial(ctx, 260, before, "BEFORE");

  if (img !== null) {
    const glow = ctx.createRadialGradient(600, 355, 0, 600, 355, 119);
    glow.addColorStop(0, "rgba(255,107,0,0.18)");
    glow.addColorStop(1, "transparent");
    ctx.fillStyle = glow;
    ctx.fillRect(495, 240, 210, 210);
    ctx.drawImage(img, 515, 260, 170, 170);
  }

  if (after > before) text_at(ctx, `+${after - before} pts`, 600, 502, font(28, true), PALETTE.green, "center");

  ctx.strokeStyle = PALETTE.orange;
  ctx.fillStyle = PALETTE.orange;
  ctx.lineWidth = 3;
  ctx.lineCap = "round";
  line(ctx, 385, 355, 505, 355);
  line(ctx, 695, 355, 815, 355);
  ctx.beginPath();
  ctx.moveTo(815, 355);
  ctx.lineTo(797, 344);
  ctx.lineTo(797, 366);
  ctx.closePath();
  ctx.fill();
  ctx.lineCap = "butt";

  dial(ctx, 940, after, "AFTER");

  ctx.strokeStyle = PALETTE.border;
  ctx.lineWidth = 1;
  line(ctx, 60, 525, 1140, 525);

  text_at(
    ctx,
    card_hardware_line(cpu_model, mem_total_mb, distro_id, distro_version),
    600,
    558,
    font(16),
    PALETTE.muted,
    "center",
  );
  text_at(
    ctx,
    `#ZUVScore  ·  ${windows ? "#Windows" : "#Linux"}  ·  ${MAKER_DOMAIN}`,
    600,
    592,
    font(19, true),
    PALETTE.orange,
    "center",
  );

  return canvas;
}

// The page's policy only lets fetch reach its own origin, so a data URL is
// decoded here rather than fetched.
async function data_url_blob(url: string): Promise<Blob> {
  const m = /^data:([^,]*?)(;base64)?,(.*)$/s.exec(url);
  if (m === null) return (await fetch(url)).blob();
  const type = m[1] ?? "";
  const payload = m[3] ?? "";
  if (m[2] === undefined) return new Blob([decodeURIComponent(payload)], { type });
  const bin = atob(payload);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type });
}

/** Saves what the URL holds as a file of the given name; any failure is silent. */
export async function download_data_url(url: string, filename: string): Promise<void> {
  try {
    const blob = await data_url_blob(url);
    const href = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = href;
    a.download = filename;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(href), 2000);
  } catch {
    // Nothing to tell the user: the file simply does not appear.
  }
}
