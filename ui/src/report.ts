import { MAKER_DOMAIN, PROFILES } from "./constants";
import { round_half_up } from "./score";
import type { TextKey } from "./text_table";
import type { AnalysisReply, SystemScan } from "./types";

const field = (v: unknown): string => (v === undefined || v === null ? "" : String(v));

const BOX_WIDTH = 54;

/**
 * The lines of the exported text report, to be joined with "\n". Section
 * headings follow the page language; the fixed labels stay Spanish.
 */
export function build_report_lines(
  profile_id: string,
  scan: SystemScan | null | undefined,
  analysis: AnalysisReply,
  script: string,
  t: (key: TextKey) => string,
  now: Date = new Date(),
): string[] {
  const profile = PROFILES.find((p) => p.id === profile_id);
  const label = profile ? t(profile.label_key) : profile_id;
  const hint = profile ? t(profile.hint_key) : "";
  const mem_mb = typeof scan?.mem_total_mb === "number" ? scan.mem_total_mb : null;
  const ram_gb = mem_mb === null ? 0 : round_half_up((mem_mb + 512) / 1024);
  const actual = analysis.score_actual ?? 0;
  const optimized = analysis.score_optimizado ?? 0;

  const entries = (analysis.optimizaciones ?? []).map((o, i) =>
    [
      `${i + 1}. [${field(o.categoria)}] ${field(o.titulo)}`,
      `   ${field(o.descripcion)}`,
      `   Mejora: ${field(o.mejora_estimada)} · Riesgo: ${field(o.riesgo)}`,
      // Without a command the trim below also drops this line and its break.
      `   ${o.comando_preview ? `$ ${o.comando_preview}` : ""}`,
    ]
      .join("\n")
      .trim(),
  );

  return [
    "╔" + "═".repeat(BOX_WIDTH) + "╗",
    t("quillon_report_title_box"),
    "╚" + "═".repeat(BOX_WIDTH) + "╝",
    "Fecha: " + now.toLocaleString("es-ES"),
    `Perfil: ${label}  (${hint})`,
    `Sistema: ${field(scan?.cpu_model)} · ${field(scan?.distro_id)} ${field(scan?.distro_version)}`,
    `RAM: ${ram_gb} GB  ·  GPU: ${field(scan?.gpu_model)}`,
    "",
    t("quillon_report_diagnosis_heading"),
    field(analysis.analisis),
    "",
    `Score actual: ${actual}/100`,
    `Score optimizado: ${optimized}/100`,
    `Mejora esperada: +${optimized - actual} puntos`,
    "",
    t("quillon_report_optimizations_heading"),
    ...entries,
    "",
    t("quillon_report_script_heading"),
    script,
    "",
    `Generado por Zuv · ${MAKER_DOMAIN}`,
  ];
}
