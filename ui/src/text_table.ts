// Every text of the page's own components, in Spanish and English. Texts that
// the native side sends (errors, script output, the model's analysis) are shown
// as they come and never pass through here.

export interface TextPair {
  es: string;
  en: string;
}

const MAIN_TEXTS = {
  header_tagline: { es: "Optimizador de PC con IA", en: "AI PC optimizer" },
  nav_startup_items: { es: "🚀 Programas de inicio", en: "🚀 Startup programs" },
  nav_zuvguard: { es: "🛡 ZuvGuard", en: "🛡 ZuvGuard" },
  apply_success_log: { es: "Script ejecutado correctamente.", en: "Script executed successfully." },
  rollback_success_alert: {
    es: "Rollback completado. El sistema ha vuelto al estado previo.",
    en: "Rollback completed. The system has returned to its previous state.",
  },
  header_update_available: { es: "disponible", en: "available" },
  reboot_countdown_restarting: { es: "🔄 Reiniciando Windows…", en: "🔄 Restarting Windows…" },
  reboot_countdown_cancel: { es: "Cancelar reinicio", en: "Cancel restart" },
  process_instant_score_label: { es: "Score medido ahora", en: "Score measured now" },
  process_before_label: { es: "Antes", en: "Before" },
  process_measuring_label: { es: "Midiendo…", en: "Measuring…" },
  process_verified_label: { es: "Verificado", en: "Verified" },
  process_estimated_label: { es: "Estimado", en: "Estimated" },
  process_verified_score_note: {
    es: "Score medido de nuevo en tu PC tras aplicar los cambios.",
    en: "Score measured again on your PC after applying the changes.",
  },
  process_estimated_score_note: {
    es: "Score estimado por el análisis; se confirma al medir de nuevo.",
    en: "Score estimated by the analysis; confirmed when measured again.",
  },
  process_share_score_button: { es: "📤 Compartir mi score", en: "📤 Share my score" },
  done_banner_title: { es: "Optimizaciones aplicadas", en: "Optimizations applied" },
  done_banner_subtitle: {
    es: "Se guardó un rollback automático por si quieres volver atrás.",
    en: "An automatic rollback was saved in case you want to go back.",
  },
  disk_maintenance_running: {
    es: "Optimizando el disco en segundo plano (puede tardar hasta 30 min en discos mecánicos) — puedes seguir usando Zuv mientras tanto.",
    en: "Optimizing the disk in the background (can take up to 30 min on mechanical drives) — you can keep using Zuv meanwhile.",
  },
  disk_maintenance_done: { es: "Mantenimiento de disco completado.", en: "Disk maintenance completed." },
  disk_maintenance_error: {
    es: "El mantenimiento de disco no se pudo completar — el resto de optimizaciones se aplicaron bien.",
    en: "Disk maintenance could not be completed — the rest of the optimizations were applied correctly.",
  },
  process_live_analysis_title: { es: "Análisis en vivo", en: "Live analysis" },
  applying_panel_title: { es: "⚙ Aplicando optimizaciones…", en: "⚙ Applying optimizations…" },
  applying_panel_body: {
    es: "Windows pedirá permiso de administrador para ejecutar el script. Antes se guarda un rollback.",
    en: "Windows will ask for administrator permission to run the script. A rollback is saved first.",
  },
  applying_panel_hint: { es: "No cierres Zuv hasta que termine.", en: "Don't close Zuv until it finishes." },
  done_reboot_recommended: {
    es: "Reinicia el PC para que todos los cambios surtan efecto.",
    en: "Restart the PC so that every change takes effect.",
  },
  reboot_now_button: { es: "🔄 Reiniciar ahora", en: "🔄 Restart now" },
  later_button: { es: "Más tarde", en: "Later" },
  new_analysis_button: { es: "⚡ Nuevo análisis", en: "⚡ New analysis" },
  error_label: { es: "Error", en: "Error" },
  bridge_missing_token: {
    es: "Esta página no puede hablar con Zuv: abre la dirección que Zuv mostró al arrancar.",
    en: "This page cannot reach Zuv: open the address Zuv printed when it started.",
  },
  idle_post_reboot_checking: {
    es: "Comprobando que las optimizaciones siguen activas tras el reinicio…",
    en: "Checking that optimizations are still active after the restart…",
  },
  idle_post_reboot_ok_title: { es: "Optimizaciones activas tras el reinicio", en: "Optimizations active after restart" },
  idle_post_reboot_ok_body: {
    es: "Windows no ha revertido ninguno de los ajustes aplicados por Zuv.",
    en: "Windows has not reverted any of the settings applied by Zuv.",
  },
  idle_reboot_pending_title: { es: "Reinicio pendiente", en: "Restart pending" },
  idle_reboot_pending_body: {
    es: "Reinicia el PC para terminar de aplicar las últimas optimizaciones.",
    en: "Restart the PC to finish applying the latest optimizations.",
  },
  ignore_button: { es: "Ignorar", en: "Ignore" },
  lost_opts_reapplying: { es: "Reaplicando…", en: "Reapplying…" },
  lost_opts_reapply_now: { es: "🔁 Reaplicar ahora", en: "🔁 Reapply now" },
  rollbacks_title: { es: "↩ Rollbacks guardados", en: "↩ Saved rollbacks" },
  close_button: { es: "✕ Cerrar", en: "✕ Close" },
  rollbacks_restoring: { es: "Restaurando…", en: "Restoring…" },
  rollbacks_restore: { es: "↩ Restaurar", en: "↩ Restore" },
  startup_loading: { es: "Cargando programas de inicio…", en: "Loading startup programs…" },
  startup_empty: { es: "No se encontraron programas de inicio.", en: "No startup programs found." },
  startup_help_text: {
    es: "Marca los programas que no necesitas al arrancar. Los componentes esenciales de Windows no se muestran.",
    en: "Tick the programs you don't need at startup. Essential Windows components are not shown.",
  },
  startup_orphan_location: {
    es: "El programa ya no existe (entrada huérfana)",
    en: "The program no longer exists (orphan entry)",
  },
  startup_reactivate: { es: "Reactivar", en: "Re-enable" },
  startup_applying: { es: "Desactivando…", en: "Disabling…" },
  startup_disable_selected: { es: "Desactivar seleccionados", en: "Disable selected" },
  idle_cpu_fallback: { es: "CPU desconocida", en: "Unknown CPU" },
  idle_detecting_cpu: { es: "Detectando CPU…", en: "Detecting CPU…" },
  idle_system_fallback: { es: "Windows", en: "Windows" },
  idle_score_two_sessions_ago: { es: "Hace dos sesiones", en: "Two sessions ago" },
  idle_score_last_session: { es: "Última sesión", en: "Last session" },
  idle_before_zuv: { es: "Antes de Zuv", en: "Before Zuv" },
  idle_after_optimizing: { es: "Tras optimizar", en: "After optimizing" },
  idle_analyze_for_score: { es: "Analiza tu PC para conocer su score", en: "Analyze your PC to find out its score" },
  idle_profile_label: { es: "Perfil de optimización", en: "Optimization profile" },
  idle_analyze_button: { es: "⚡ ANALIZAR Y OPTIMIZAR", en: "⚡ ANALYZE AND OPTIMIZE" },
  idle_analyze_details: {
    es: "22 métricas del kernel · Claude AI · Script personalizado",
    en: "22 kernel metrics · Claude AI · Custom script",
  },
  history_clear: { es: "Borrar historial", en: "Clear history" },
  results_current_score_label: { es: "Score actual", en: "Current score" },
  results_optimal_title: { es: "✅ Tu sistema ya está optimizado", en: "✅ Your system is already optimized" },
  results_claude_diagnosis_label: { es: "Diagnóstico de Claude AI", en: "Claude AI diagnosis" },
  results_back_home_button: { es: "← Volver al inicio", en: "← Back to start" },
  results_actual_label: { es: "Actual", en: "Current" },
  results_optimized_label: { es: "Optimizado", en: "Optimized" },
  results_points_label: { es: "puntos de mejora", en: "points of improvement" },
  results_from_cache_badge: { es: "⚡ Análisis desde caché", en: "⚡ Analysis from cache" },
  results_ai_analysis_in: { es: "Análisis IA en", en: "AI analysis in" },
  results_cache_memory_title: {
    es: "🧠 Valores que Zuv recuerda de aplicaciones anteriores",
    en: "🧠 Values Zuv remembers from earlier applies",
  },
  results_low_ceiling_part_1: {
    es: "Tu hardware ya está cerca de su techo de rendimiento:",
    en: "Your hardware is already close to its performance ceiling:",
  },
  results_low_ceiling_measurable: { es: "la mejora medible es pequeña", en: "the measurable gain is small" },
  results_low_ceiling_part_2: {
    es: "en este equipo. El siguiente salto vendría de mejorar el hardware.",
    en: "on this machine. The next jump would come from better hardware.",
  },
  benchmarks_measured_badge: { es: "📊 Score medido", en: "📊 Measured score" },
  benchmarks_estimated_badge: { es: "≈ Score estimado", en: "≈ Estimated score" },
  benchmarks_kernel_score: {
    es: "Score calculado a partir de los parámetros del kernel",
    en: "Score computed from the kernel parameters",
  },
  results_view_system_metrics: { es: "Ver métricas del sistema", en: "View system metrics" },
  results_parameters_label: { es: "parámetros", en: "parameters" },
  results_to_apply_title: { es: "Optimizaciones a aplicar", en: "Optimizations to apply" },
  results_uncheck_title: { es: "Desmarcar para no aplicarla", en: "Untick to skip it" },
  results_skipped_title: { es: "Optimizaciones descartadas", en: "Skipped optimizations" },
  results_check_title: { es: "Marcar para aplicarla", en: "Tick to apply it" },
  results_generated_script_title: { es: "Script bash generado", en: "Generated bash script" },
  results_hide_script: { es: "Ocultar script", en: "Hide script" },
  results_show_script: { es: "Ver script", en: "Show script" },
  results_download_script: { es: "⬇ Descargar", en: "⬇ Download" },
  results_updating_script: { es: "Actualizando…", en: "Updating…" },
  results_apply_button: { es: "▶ Aplicar", en: "▶ Apply" },
  results_gnome_auth_warning: {
    es: "⚠️ Se abrirá el diálogo de autenticación GNOME. El script requiere privilegios root. Se guardará un rollback automáticamente.",
    en: "⚠️ The GNOME authentication dialog will open. The script requires root privileges. A rollback will be saved automatically.",
  },
  results_new_analysis_back: { es: "← Nuevo análisis", en: "← New analysis" },
  results_export_report_button: { es: "✦ Exportar reporte", en: "✦ Export report" },
  update_downloading: { es: "Descargando…", en: "Downloading…" },
  update_installed_restarting: {
    es: "Actualización instalada. Reiniciando Zuv…",
    en: "Update installed. Restarting Zuv…",
  },
  update_download_install: { es: "⬇ Descargar e instalar", en: "⬇ Download and install" },
  share_modal_title: { es: "Comparte tu score", en: "Share your score" },
  share_download_image: { es: "⬇ Descargar imagen", en: "⬇ Download image" },
  share_copy_text: { es: "📋 Copiar texto", en: "📋 Copy text" },
  quillon_report_title_box: {
    es: "║          ZUV QUILLON — INFORME DE ANÁLISIS           ║",
    en: "║          ZUV QUILLON — ANALYSIS REPORT              ║",
  },
  quillon_report_diagnosis_heading: {
    es: "─── DIAGNÓSTICO ────────────────────────────────────────",
    en: "─── DIAGNOSIS ──────────────────────────────────────────",
  },
  quillon_report_optimizations_heading: {
    es: "─── OPTIMIZACIONES ─────────────────────────────────────",
    en: "─── OPTIMIZATIONS ──────────────────────────────────────",
  },
  quillon_report_script_heading: {
    es: "─── SCRIPT GENERADO ────────────────────────────────────",
    en: "─── GENERATED SCRIPT ───────────────────────────────────",
  },
  profile_gaming_label: { es: "Gaming", en: "Gaming" },
  profile_gaming_hint: { es: "FPS máximos, latencia mínima", en: "Maximum FPS, minimum latency" },
  profile_streaming_label: { es: "Streaming", en: "Streaming" },
  profile_streaming_hint: { es: "Red estable, encoding sin drops", en: "Stable network, encoding without drops" },
  profile_dev_label: { es: "Desarrollo", en: "Development" },
  profile_dev_hint: { es: "Compilación rápida, I/O rápido", en: "Fast builds, fast I/O" },
  profile_server_label: { es: "Servidor", en: "Server" },
  profile_server_hint: { es: "Throughput máximo, uptime", en: "Maximum throughput, uptime" },
  profile_balanced_label: { es: "Equilibrado", en: "Balanced" },
  profile_balanced_hint: { es: "Balance general", en: "Overall balance" },
} satisfies Record<string, TextPair>;

// Texts of the process panels, the ZuvGuard panel and the Corvel banner.
const PANEL_TEXTS = {
  steps_panel_step1_label: { es: "Leyendo métricas del kernel", en: "Reading kernel metrics" },
  steps_panel_step2_label: { es: "Midiendo rendimiento del hardware", en: "Measuring hardware performance" },
  steps_panel_step3_label: { es: "Consultando Claude AI", en: "Consulting Claude AI" },
  steps_panel_step4_label: { es: "Generando script bash", en: "Generating bash script" },
  steps_panel_step4_sublabel: { es: "validación de seguridad · rollback", en: "safety check · rollback" },
  analysis_progress_step1_label: { es: "Escaneo del sistema", en: "System scan" },
  analysis_progress_step2_label: { es: "Benchmarks de hardware", en: "Hardware benchmarks" },
  analysis_progress_step3_label: { es: "Análisis con Claude AI", en: "Analysis with Claude AI" },
  analysis_progress_step4_label: { es: "Script de optimización", en: "Optimization script" },
  analysis_progress_step4_detail: { es: "política de seguridad · rollback", en: "safety policy · rollback" },
  analysis_progress_header: { es: "Progreso del análisis", en: "Analysis progress" },
  analysis_progress_from_cache: { es: "⚡ desde caché", en: "⚡ from cache" },
  live_optimizing_panel_starting_monitor: {
    es: "Iniciando monitor en tiempo real…",
    en: "Starting real-time monitor…",
  },
  live_optimizing_panel_realtime_status: { es: "Estado del sistema en tiempo real", en: "Real-time system status" },
  live_terminal_header: { es: "$ zuv scan --métricas", en: "$ zuv scan --metrics" },
  zuv_guard_panel_title: {
    es: "🛡 ZuvGuard — Nivel Moderado (manual, beta interna)",
    en: "🛡 ZuvGuard — Moderate Level (manual, internal beta)",
  },
  zuv_guard_panel_close_button: { es: "✕ Cerrar", en: "✕ Close" },
  zuv_guard_panel_description: {
    es: "Ajusta en vivo el sistema mientras usas una app: abre una sesión, aplica un cambio y ciérrala cuando termines.",
    en: "Tune the system live while you use an app: open a session, apply a change and close it when you are done.",
  },
  zuv_guard_panel_check_foreground_button: { es: "Ver app en primer plano", en: "Check foreground app" },
  zuv_guard_panel_unknown_app: { es: "App desconocida", en: "Unknown app" },
  zuv_guard_panel_unsupported_environment: {
    es: "No disponible en este entorno",
    en: "Not available in this environment",
  },
  zuv_guard_panel_start_session_button: { es: "▶ Iniciar sesión", en: "▶ Start session" },
  zuv_guard_panel_session_active: { es: "● Sesión activa", en: "● Session active" },
  zuv_guard_panel_stop_session_button: { es: "■ Detener sesión", en: "■ Stop session" },
  zuv_guard_panel_swappiness_label: { es: "vm.swappiness objetivo", en: "Target vm.swappiness" },
  zuv_guard_panel_apply_change_button: { es: "Aplicar cambio", en: "Apply change" },
  zuv_guard_panel_unsupported_log: {
    es: "La detección de la app en primer plano no está disponible en este entorno",
    en: "Foreground app detection is not available in this environment",
  },
  corvel_consent_banner_title: {
    es: "¿Compartir tus resultados con la comunidad Corvel?",
    en: "Share your results with the Corvel community?",
  },
  corvel_consent_banner_body: {
    es: "Zuv puede enviar un resumen anónimo de cada análisis (hardware, ajustes actuales, scores estimados y optimizaciones propuestas) para comparar tu PC con otros iguales. Nunca se envían datos personales.",
    en: "Zuv can send an anonymous summary of each analysis (hardware, current settings, estimated scores and proposed optimizations) to compare your PC with identical ones. No personal data is ever sent.",
  },
  corvel_consent_banner_accept_button: { es: "✓ Sí, compartir", en: "✓ Yes, share" },
  corvel_consent_banner_decline_button: { es: "No, gracias", en: "No, thanks" },
} satisfies Record<string, TextPair>;

/** A key of the table: t() takes no other, so a misspelt key fails to compile. */
export type TextKey = keyof typeof MAIN_TEXTS | keyof typeof PANEL_TEXTS;

/** Key → texts. A Map, so lookups never reach Object.prototype members. */
export const text_table: ReadonlyMap<string, TextPair> = new Map(
  Object.entries({ ...MAIN_TEXTS, ...PANEL_TEXTS }),
);
