import { describe, expect, test } from "vitest";
import { lookup } from "./lang";
import { build_report_lines } from "./report";
import type { TextKey } from "./text_table";
import type { AnalysisReply, SystemScan } from "./types";

const es = (key: TextKey) => lookup("es", key);
const en = (key: TextKey) => lookup("en", key);

const scan: SystemScan = {
  cpu_model: "AMD Ryzen 7 7800X3D",
  distro_id: "windows",
  distro_version: "Microsoft Windows 11 Pro",
  mem_total_mb: 32200,
  gpu_model: "NVIDIA GeForce RTX 4070",
};

const analysis: AnalysisReply = {
  analisis: "El plan de energía limita la CPU.",
  score_actual: 61,
  score_optimizado: 80,
  optimizaciones: [
    {
      categoria: "CPU",
      titulo: "Plan de máximo rendimiento",
      descripcion: "Activa el plan Ultimate Performance.",
      mejora_estimada: "+8%",
      riesgo: "bajo",
      comando_preview: "powercfg /setactive e9a42b02-d5df-448d-aa00-03f14749eb61",
    },
    { categoria: "Red", titulo: "Nagle desactivado", descripcion: "Reduce la latencia.", mejora_estimada: "+3%", riesgo: "medio" },
  ],
};

const NOW = new Date(Date.UTC(2026, 11, 14, 13, 38, 7));

describe("build_report_lines", () => {
  test("the whole report for a known profile", () => {
    const lines = build_report_lines("gaming", scan, analysis, "powercfg /setactive x", es, NOW);
    expect(lines).toEqual([
      "╔══════════════════════════════════════════════════════╗",
      "║          ZUV QUILLON — INFORME DE ANÁLISIS           ║",
      "╚══════════════════════════════════════════════════════╝",
      "Fecha: 14/12/2026, 13:38:07",
      "Perfil: Gaming  (FPS máximos, latencia mínima)",
      "Sistema: AMD Ryzen 7 7800X3D · windows Microsoft Windows 11 Pro",
      "RAM: 32 GB  ·  GPU: NVIDIA GeForce RTX 4070",
      "",
      "─── DIAGNÓSTICO ────────────────────────────────────────",
      "El plan de energía limita la CPU.",
      "",
      "Score actual: 61/100",
      "Score optimizado: 80/100",
      "Mejora esperada: +19 puntos",
      "",
      "─── OPTIMIZACIONES ─────────────────────────────────────",
      "1. [CPU] Plan de máximo rendimiento\n" +
        "   Activa el plan Ultimate Performance.\n" +
        "   Mejora: +8% · Riesgo: bajo\n" +
        "   $ powercfg /setactive e9a42b02-d5df-448d-aa00-03f14749eb61",
      // No command: three lines, the last ending with the risk.
      "2. [Red] Nagle desactivado\n   Reduce la latencia.\n   Mejora: +3% · Riesgo: medio",
      "",
      "─── SCRIPT GENERADO ────────────────────────────────────",
      "powercfg /setactive x",
      "",
      "Generado por Zuv · brovalink.com",
    ]);
    expect(lines[0]).toHaveLength(56);
  });

  test("a profile id outside the five prints the id and empty brackets", () => {
    const lines = build_report_lines("turbo", scan, analysis, "", es, NOW);
    expect(lines[4]).toBe("Perfil: turbo  ()");
  });

  test("headings and profile texts follow the language", () => {
    const lines = build_report_lines("dev", scan, analysis, "", en, NOW);
    expect(lines[1]).toBe("║          ZUV QUILLON — ANALYSIS REPORT              ║");
    expect(lines[4]).toBe("Perfil: Development  (Fast builds, fast I/O)");
    expect(lines[8]).toBe("─── DIAGNOSIS ──────────────────────────────────────────");
  });

  test("without a scan the values print empty and the memory as 0", () => {
    const lines = build_report_lines("balanced", null, { ...analysis, optimizaciones: [] }, "", es, NOW);
    expect(lines[5]).toBe("Sistema:  ·  ");
    expect(lines[6]).toBe("RAM: 0 GB  ·  GPU: ");
    expect(lines).toHaveLength(21);
  });

  test("memory is rounded from MiB with halves going up", () => {
    // (1536 + 512) / 1024 = 2; (1024 + 512) / 1024 = 1.5, shown as 2.
    expect(build_report_lines("dev", { mem_total_mb: 1536 }, analysis, "", es, NOW)[6]).toBe("RAM: 2 GB  ·  GPU: ");
    expect(build_report_lines("dev", { mem_total_mb: 1024 }, analysis, "", es, NOW)[6]).toBe("RAM: 2 GB  ·  GPU: ");
    expect(build_report_lines("dev", { mem_total_mb: 16000 }, analysis, "", es, NOW)[6]).toBe("RAM: 16 GB  ·  GPU: ");
  });
});
