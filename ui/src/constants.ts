// Colour and profile tables shared by every part of the page.
import type { TextKey } from "./text_table";

export const PALETTE = {
  bg: "#0d1117",
  card: "#161b22",
  border: "#21262d",
  text: "#e6edf3",
  muted: "#8b949e",
  orange: "#FF6B00",
  orangeD: "#cc5500",
  green: "#00FF88",
  red: "#f85149",
  yellow: "#FFD700",
} as const;

export interface CategoryColors {
  bg: string;
  text: string;
}

export const CATEGORY_COLORS: Readonly<Record<string, CategoryColors>> = {
  CPU: { bg: "#1a1040", text: "#a78bfa" },
  RAM: { bg: "#0d1f3c", text: "#60a5fa" },
  Storage: { bg: "#1f1208", text: "#fb923c" },
  Red: { bg: "#1f0e1a", text: "#f472b6" },
  Sistema: { bg: "#111827", text: "#94a3b8" },
};

/** Chip colours of a category; the model may invent categories, which look like "Sistema". */
export function category_colors(categoria: string | undefined): CategoryColors {
  const row = categoria !== undefined && Object.hasOwn(CATEGORY_COLORS, categoria) ? CATEGORY_COLORS[categoria] : undefined;
  return row ?? CATEGORY_COLORS.Sistema!;
}

export interface Profile {
  id: string;
  icon: string;
  /** Spanish label and hint; the page shows the texts of label_key and hint_key. */
  label: string;
  hint: string;
  label_key: TextKey;
  hint_key: TextKey;
}

export const PROFILES: readonly Profile[] = [
  { id: "gaming", icon: "🎮", label: "Gaming", hint: "FPS máximos, latencia mínima", label_key: "profile_gaming_label", hint_key: "profile_gaming_hint" },
  { id: "streaming", icon: "📡", label: "Streaming", hint: "Red estable, encoding sin drops", label_key: "profile_streaming_label", hint_key: "profile_streaming_hint" },
  { id: "dev", icon: "💻", label: "Desarrollo", hint: "Compilación rápida, I/O rápido", label_key: "profile_dev_label", hint_key: "profile_dev_hint" },
  { id: "server", icon: "🖥️", label: "Servidor", hint: "Throughput máximo, uptime", label_key: "profile_server_label", hint_key: "profile_server_hint" },
  { id: "balanced", icon: "⚖️", label: "Equilibrado", hint: "Balance general", label_key: "profile_balanced_label", hint_key: "profile_balanced_hint" },
];

/** The maker's web domain, printed on the score card and in the report. */
export const MAKER_DOMAIN = "brovalink.com";

export const MASCOT_PATH = "/assets/zuv-idle-D2-UrNSU.png";
export const LOGO_PATH = "/assets/logo-brovalink-BQkonWcO.png";
