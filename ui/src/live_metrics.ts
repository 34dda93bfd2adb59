// The rows of the live-metrics panel: each rates one figure of a LiveMetrics
// record as red, yellow or green.
import { PALETTE } from "./constants";
import type { LiveMetrics } from "./types";

export type Status = "red" | "yellow" | "green";

export const STATUS_COLORS: Readonly<Record<Status, string>> = { red: PALETTE.red, yellow: PALETTE.yellow, green: PALETTE.green };
export const STATUS_LABELS: Readonly<Record<Status, string>> = { red: "SIN OPTIMIZAR", yellow: "MEJORANDO", green: "ÓPTIMO" };

export interface LiveMetricRow {
  id: string;
  label: string;
  sublabel: string;
  value(m: LiveMetrics): string;
  percent(m: LiveMetrics): number;
  status(m: LiveMetrics): Status;
}

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const gov = (m: LiveMetrics) => m.governor ?? "";
const perf = (m: LiveMetrics) => ["performance", "high-performance", "ultimate-performance"].includes(gov(m));
const scaling = (m: LiveMetrics) => perf(m) || gov(m) === "schedutil";
const freq = (m: LiveMetrics) => n(m.cpu_avg_freq_mhz) || n(m.cpu_freq_mhz);
const max_mhz = (m: LiveMetrics) => n(m.cpu_max_mhz);
const temp = (m: LiveMetrics) => n(m.cpu_temp_celsius);
const GOVERNOR_TEXT: Record<string, string> = {
  schedutil: "Adaptativo (bueno)",
  balanced: "Balanceado",
  powersave: "Ahorro energético",
  ondemand: "Bajo demanda",
};
/** The status of a figure from its two thresholds, best first. */
const band = (good: boolean, fair: boolean): Status => (good ? "green" : fair ? "yellow" : "red");

export const LIVE_METRIC_ROWS: readonly LiveMetricRow[] = [
  {
    id: "governor",
    label: "Velocidad CPU",
    sublabel: "governor / plan de energía",
    value: (m) => (perf(m) ? "Máximo rendimiento" : GOVERNOR_TEXT[gov(m)] ?? gov(m)),
    percent: (m) => (perf(m) ? 100 : ["schedutil", "balanced"].includes(gov(m)) ? 80 : gov(m) === "ondemand" ? 50 : 20),
    status: (m) => band(scaling(m), ["ondemand", "balanced"].includes(gov(m))),
  },
  {
    id: "freq",
    label: "Frecuencia del procesador",
    sublabel: "media de todos los cores en tiempo real",
    value: (m) => {
      const f = freq(m);
      const max = max_mhz(m);
      if (scaling(m) && max > 0 && f < 0.35 * max) return `${f.toLocaleString()} MHz — reposo, escalará automáticamente`;
      if (max > 0) return `${f.toLocaleString()} MHz de ${max.toLocaleString()} MHz máx`;
      return `${f} MHz`;
    },
    percent: (m) => (max_mhz(m) > 0 ? Math.round((freq(m) / max_mhz(m)) * 100) : 50),
    status: (m) => {
      if (scaling(m)) return "green";
      const r = max_mhz(m) > 0 ? freq(m) / max_mhz(m) : 0.5;
      return band(r > 0.6, r > 0.3);
    },
  },
  {
    id: "temp",
    label: "Temperatura CPU",
    sublabel: "temperatura del paquete del procesador",
    value: (m) => {
      const t = temp(m);
      if (t <= 0) return "Sin sensor detectado";
      const word = t < 60 ? "fría" : t < 70 ? "normal" : t < 80 ? "cálida" : t < 90 ? "caliente" : "crítica";
      return `${t.toFixed(1)}°C — ${word}`;
    },
    percent: (m) => (temp(m) <= 0 ? 75 : Math.min(100, Math.max(0, Math.round(((100 - temp(m)) / 70) * 100)))),
    status: (m) => band(temp(m) <= 0 || temp(m) < 70, temp(m) < 85),
  },
  {
    id: "swap",
    label: "Prioridad de la RAM",
    sublabel: "qué tanto usa el disco como memoria",
    value: (m) => {
      const v = n(m.swappiness);
      return `${v <= 20 ? "Alta" : v <= 40 ? "Media" : "Baja"} — swap ${v}`;
    },
    percent: (m) => Math.round(100 - n(m.swappiness)),
    status: (m) => band(n(m.swappiness) <= 20, n(m.swappiness) <= 40),
  },
  {
    id: "dirty",
    label: "Buffer de escritura en disco",
    sublabel: "datos pendientes de escribir en disco",
    value: (m) => {
      const v = n(m.dirty_ratio);
      return `${v <= 15 ? "Óptimo" : v <= 20 ? "Aceptable" : "Alto"} — ${v}%`;
    },
    percent: (m) => Math.round(Math.max(0, 100 - (n(m.dirty_ratio) / 30) * 100)),
    status: (m) => band(n(m.dirty_ratio) <= 15, n(m.dirty_ratio) <= 20),
  },
  {
    id: "nvme",
    label: "Cola de peticiones del disco",
    sublabel: "capacidad de respuesta del almacenamiento",
    value: (m) => {
      const v = n(m.nr_requests);
      return `${v >= 256 ? "Alta" : v >= 64 ? "Media" : "Baja"} — ${v} peticiones`;
    },
    percent: (m) => Math.min(100, Math.round((n(m.nr_requests) / 512) * 100)),
    status: (m) => band(n(m.nr_requests) >= 256, n(m.nr_requests) >= 64),
  },
  {
    id: "hugepages",
    label: "Gestión de memoria avanzada",
    sublabel: "páginas de memoria grandes del kernel",
    value: (m) =>
      m.hugepages === "madvise" ? "Inteligente (madvise)" : m.hugepages === "never" ? "Desactivado (never)" : "Siempre activo — ineficiente",
    percent: (m) => (m.hugepages === "madvise" ? 100 : m.hugepages === "never" ? 60 : 15),
    status: (m) => band(m.hugepages === "madvise", m.hugepages === "never"),
  },
];

/**
 * The rows that rate a measured value of this record. Windows fixes four of
 * the record's fields (`swappiness`, `dirty_ratio` and `nr_requests` 0,
 * `hugepages` "n/a") because nothing there reads them, and it is the only
 * system that answers "n/a" for `hugepages`. Rating those fixed values would
 * show red or green for figures nobody measured, so such a record shows only
 * the processor's rows.
 */
export const WINDOWS_MEASURED_ROWS: readonly string[] = ["governor", "freq", "temp"];

export function rows_for(m: LiveMetrics): readonly LiveMetricRow[] {
  if (m.hugepages !== "n/a") return LIVE_METRIC_ROWS;
  return LIVE_METRIC_ROWS.filter((r) => WINDOWS_MEASURED_ROWS.includes(r.id));
}
