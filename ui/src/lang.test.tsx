// @vitest-environment jsdom
import { act } from "react";
import { renderToString } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { initial_lang, LangProvider, lookup, useT } from "./lang";
import { mount } from "./testing";
import { text_table, type TextKey } from "./text_table";

describe("initial language", () => {
  test.each([
    [null, "es-MX", "es"],
    [null, "ES", "es"],
    [null, "en-US", "en"],
    [null, "ca-ES", "en"],
    [null, "pt-BR", "en"],
    [null, undefined, "en"],
    ["es", "en-US", "es"],
    ["en", "es-ES", "en"],
    ["fr", "en-US", "en"],
    ["fr", "es-AR", "es"],
    ["ES", "en-US", "en"],
  ])("stored %s with browser %s gives %s", (stored, browser, want) => {
    expect(initial_lang(stored, browser)).toBe(want);
  });
});

describe("lookup", () => {
  test("answers the text of the language", () => {
    expect(lookup("es", "later_button")).toBe("Más tarde");
    expect(lookup("en", "later_button")).toBe("Later");
  });
  // Only untyped code can still hand in another key: at run time it answers itself.
  test.each(["no_such_key", "constructor", "toString", "__proto__", ""])("an unknown key %j answers itself", (key) => {
    expect(lookup("es", key as TextKey)).toBe(key);
    expect(lookup("en", key as TextKey)).toBe(key);
  });
  test("a key that is not in the table does not compile", () => {
    // @ts-expect-error: "later_buton" is no key of the table.
    expect(lookup("es", "later_buton")).toBe("later_buton");
    const t: (key: TextKey) => string = (key) => lookup("en", key);
    // @ts-expect-error: nor is a key with the wrong case.
    expect(t("LATER_BUTTON")).toBe("LATER_BUTTON");
  });
});

describe("LangProvider and useT", () => {
  let seen: ReturnType<typeof useT>[] = [];
  function Probe() {
    const value = useT();
    seen.push(value);
    return <span>{value.t("idle_analyze_button")}</span>;
  }

  beforeEach(() => {
    seen = [];
    localStorage.clear();
  });
  afterEach(() => vi.restoreAllMocks());

  const browser = (tag: string) => vi.spyOn(navigator, "language", "get").mockReturnValue(tag);

  test("the browser language is stored after the first render", () => {
    browser("es-MX");
    const page = mount(<LangProvider><Probe /></LangProvider>);
    expect(page.container.textContent).toBe("⚡ ANALIZAR Y OPTIMIZAR");
    expect(localStorage.getItem("zuv_lang")).toBe("es");
    page.unmount();
  });

  test("a stored choice wins over the browser; an unknown stored value is replaced", () => {
    browser("en-US");
    localStorage.setItem("zuv_lang", "es");
    const a = mount(<LangProvider><Probe /></LangProvider>);
    expect(a.container.textContent).toBe("⚡ ANALIZAR Y OPTIMIZAR");
    a.unmount();

    localStorage.setItem("zuv_lang", "fr");
    const b = mount(<LangProvider><Probe /></LangProvider>);
    expect(b.container.textContent).toBe("⚡ ANALYZE AND OPTIMIZE");
    expect(localStorage.getItem("zuv_lang")).toBe("en");
    b.unmount();
  });

  test("switching keeps setLang, renews t, stores the choice, and survives a restart", () => {
    browser("es-ES");
    const page = mount(<LangProvider><Probe /></LangProvider>);
    const before = seen.at(-1)!;
    act(() => before.setLang("en"));
    const after = seen.at(-1)!;

    expect(page.container.textContent).toBe("⚡ ANALYZE AND OPTIMIZE");
    expect(after.lang).toBe("en");
    expect(after.setLang).toBe(before.setLang);
    expect(after.t).not.toBe(before.t);
    expect(localStorage.getItem("zuv_lang")).toBe("en");
    page.unmount();

    const restarted = mount(<LangProvider><Probe /></LangProvider>);
    expect(restarted.container.textContent).toBe("⚡ ANALYZE AND OPTIMIZE");
    restarted.unmount();
  });

  test("t stays the same function while the language does not change", () => {
    browser("es-ES");
    const page = mount(<LangProvider><Probe /></LangProvider>);
    const renders = seen.length;
    page.rerender(<LangProvider><Probe /></LangProvider>);
    expect(seen.length).toBeGreaterThan(renders);
    expect(seen.at(-1)!.t).toBe(seen[0]!.t);
    page.unmount();
  });

  test("outside the provider useT throws", () => {
    expect(() => renderToString(<Probe />)).toThrowError(new Error("useT() debe usarse dentro de <LangProvider> — ver main"));
  });
});

describe("text_table", () => {
  const KEYS = [
    "header_tagline", "nav_startup_items", "nav_zuvguard", "apply_success_log", "rollback_success_alert",
    "header_update_available", "reboot_countdown_restarting", "reboot_countdown_cancel", "process_instant_score_label",
    "process_before_label", "process_measuring_label", "process_verified_label", "process_estimated_label",
    "process_verified_score_note", "process_estimated_score_note", "process_share_score_button", "done_banner_title",
    "done_banner_subtitle", "disk_maintenance_running", "disk_maintenance_done", "disk_maintenance_error",
    "process_live_analysis_title", "applying_panel_title", "applying_panel_body", "applying_panel_hint",
    "done_reboot_recommended", "reboot_now_button", "later_button", "new_analysis_button", "error_label",
    "bridge_missing_token",
    "idle_post_reboot_checking", "idle_post_reboot_ok_title", "idle_post_reboot_ok_body", "idle_reboot_pending_title",
    "idle_reboot_pending_body", "ignore_button", "lost_opts_reapplying", "lost_opts_reapply_now", "rollbacks_title",
    "close_button", "rollbacks_restoring", "rollbacks_restore", "startup_loading", "startup_empty", "startup_help_text",
    "startup_orphan_location", "startup_reactivate", "startup_applying", "startup_disable_selected", "idle_cpu_fallback",
    "idle_detecting_cpu", "idle_system_fallback", "idle_score_two_sessions_ago", "idle_score_last_session",
    "idle_before_zuv", "idle_after_optimizing", "idle_analyze_for_score", "idle_profile_label", "idle_analyze_button",
    "idle_analyze_details", "history_clear", "results_current_score_label", "results_optimal_title",
    "results_claude_diagnosis_label", "results_back_home_button", "results_actual_label", "results_optimized_label",
    "results_points_label", "results_from_cache_badge", "results_ai_analysis_in", "results_cache_memory_title",
    "results_low_ceiling_part_1", "results_low_ceiling_measurable", "results_low_ceiling_part_2",
    "benchmarks_measured_badge", "benchmarks_estimated_badge", "benchmarks_kernel_score", "results_view_system_metrics",
    "results_parameters_label", "results_to_apply_title", "results_uncheck_title", "results_skipped_title",
    "results_check_title", "results_generated_script_title", "results_hide_script", "results_show_script",
    "results_download_script", "results_updating_script", "results_apply_button", "results_gnome_auth_warning",
    "results_new_analysis_back", "results_export_report_button", "update_downloading", "update_installed_restarting",
    "update_download_install", "share_modal_title", "share_download_image", "share_copy_text", "quillon_report_title_box",
    "quillon_report_diagnosis_heading", "quillon_report_optimizations_heading", "quillon_report_script_heading",
    "profile_gaming_label", "profile_gaming_hint", "profile_streaming_label", "profile_streaming_hint",
    "profile_dev_label", "profile_dev_hint", "profile_server_label", "profile_server_hint", "profile_balanced_label",
    "profile_balanced_hint",
    "steps_panel_step1_label", "steps_panel_step2_label", "steps_panel_step3_label", "steps_panel_step4_label",
    "steps_panel_step4_sublabel", "analysis_progress_step1_label", "analysis_progress_step2_label",
    "analysis_progress_step3_label", "analysis_progress_step4_label", "analysis_progress_step4_detail",
    "analysis_progress_header", "analysis_progress_from_cache", "live_optimizing_panel_starting_monitor",
    "live_optimizing_panel_realtime_status", "live_terminal_header", "zuv_guard_panel_title",
    "zuv_guard_panel_close_button", "zuv_guard_panel_description", "zuv_guard_panel_check_foreground_button",
    "zuv_guard_panel_unknown_app", "zuv_guard_panel_unsupported_environment", "zuv_guard_panel_start_session_button",
    "zuv_guard_panel_session_active", "zuv_guard_panel_stop_session_button", "zuv_guard_panel_swappiness_label",
    "zuv_guard_panel_apply_change_button", "zuv_guard_panel_unsupported_log", "corvel_consent_banner_title",
    "corvel_consent_banner_body", "corvel_consent_banner_accept_button", "corvel_consent_banner_decline_button",
  ];

  test("holds exactly the page's keys, in table order", () => {
    expect([...text_table.keys()]).toEqual(KEYS);
    expect(text_table.size).toBe(144);
  });

  test("every key has a non-empty Spanish and English text", () => {
    const incomplete = [...text_table].filter(
      ([, pair]) => typeof pair.es !== "string" || pair.es.trim() === "" || typeof pair.en !== "string" || pair.en.trim() === "",
    );
    expect(incomplete.map(([key]) => key)).toEqual([]);
  });

  test.each<[string, string, string]>([
    ["rollback_success_alert", "Rollback completado. El sistema ha vuelto al estado previo.", "Rollback completed. The system has returned to its previous state."],
    ["apply_success_log", "Script ejecutado correctamente.", "Script executed successfully."],
    [
      "disk_maintenance_running",
      "Optimizando el disco en segundo plano (puede tardar hasta 30 min en discos mecánicos) — puedes seguir usando Zuv mientras tanto.",
      "Optimizing the disk in the background (can take up to 30 min on mechanical drives) — you can keep using Zuv meanwhile.",
    ],
    ["disk_maintenance_done", "Mantenimiento de disco completado.", "Disk maintenance completed."],
    [
      "disk_maintenance_error",
      "El mantenimiento de disco no se pudo completar — el resto de optimizaciones se aplicaron bien.",
      "Disk maintenance could not be completed — the rest of the optimizations were applied correctly.",
    ],
    ["idle_post_reboot_checking", "Comprobando que las optimizaciones siguen activas tras el reinicio…", "Checking that optimizations are still active after the restart…"],
    ["idle_post_reboot_ok_title", "Optimizaciones activas tras el reinicio", "Optimizations active after restart"],
    ["idle_analyze_button", "⚡ ANALIZAR Y OPTIMIZAR", "⚡ ANALYZE AND OPTIMIZE"],
    ["idle_analyze_details", "22 métricas del kernel · Claude AI · Script personalizado", "22 kernel metrics · Claude AI · Custom script"],
    ["steps_panel_step1_label", "Leyendo métricas del kernel", "Reading kernel metrics"],
    ["steps_panel_step2_label", "Midiendo rendimiento del hardware", "Measuring hardware performance"],
    ["steps_panel_step3_label", "Consultando Claude AI", "Consulting Claude AI"],
    ["steps_panel_step4_label", "Generando script bash", "Generating bash script"],
    ["results_generated_script_title", "Script bash generado", "Generated bash script"],
    [
      "results_gnome_auth_warning",
      "⚠️ Se abrirá el diálogo de autenticación GNOME. El script requiere privilegios root. Se guardará un rollback automáticamente.",
      "⚠️ The GNOME authentication dialog will open. The script requires root privileges. A rollback will be saved automatically.",
    ],
    ["zuv_guard_panel_title", "🛡 ZuvGuard — Nivel Moderado (manual, beta interna)", "🛡 ZuvGuard — Moderate Level (manual, internal beta)"],
    ["profile_gaming_label", "Gaming", "Gaming"],
    ["profile_streaming_label", "Streaming", "Streaming"],
    ["profile_dev_label", "Desarrollo", "Development"],
    ["profile_server_label", "Servidor", "Server"],
    ["profile_balanced_label", "Equilibrado", "Balanced"],
    ["error_label", "Error", "Error"],
    ["quillon_report_title_box", "║          ZUV QUILLON — INFORME DE ANÁLISIS           ║", "║          ZUV QUILLON — ANALYSIS REPORT              ║"],
    ["quillon_report_diagnosis_heading", "─── DIAGNÓSTICO ────────────────────────────────────────", "─── DIAGNOSIS ──────────────────────────────────────────"],
  ])("%s reads exactly as promised", (key, es, en) => {
    expect(text_table.get(key)).toEqual({ es, en });
  });

  test.each<[string, string]>([
    ["results_updating_script", "Actualizando…"],
    ["results_apply_button", "▶ Aplicar"],
    ["results_export_report_button", "✦ Exportar reporte"],
    ["results_download_script", "⬇ Descargar"],
    ["results_actual_label", "Actual"],
    ["profile_gaming_hint", "FPS máximos, latencia mínima"],
    ["profile_streaming_hint", "Red estable, encoding sin drops"],
    ["profile_dev_hint", "Compilación rápida, I/O rápido"],
    ["profile_server_hint", "Throughput máximo, uptime"],
    ["profile_balanced_hint", "Balance general"],
  ])("%s reads %j in Spanish", (key, es) => {
    expect(text_table.get(key)!.es).toBe(es);
  });

  test("the report's title and section rules keep the report's fixed width", () => {
    for (const key of ["quillon_report_diagnosis_heading", "quillon_report_optimizations_heading", "quillon_report_script_heading"]) {
      for (const lang of ["es", "en"] as const) {
        const rule = text_table.get(key)![lang];
        expect(Array.from(rule)).toHaveLength(56);
        expect(rule).toMatch(/^─── [A-ZÁÉÍÓÚ ]+ ─+$/);
      }
    }
  });
});
