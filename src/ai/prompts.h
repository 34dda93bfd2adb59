/*
 * Defines, as string_view constants, the fixed texts sent to the model or written into generated
 * scripts. Templates mark slots with "{}" and get one value per slot through fill, as
 * script_generation.cpp does for kScriptSystem, kScriptUser, kScriptSummary and
 * kMaintenanceItemLine. Each kBase* command is a candidate line of the optimisation script, chosen
 * by one scan check in base_block. The kMaintenance* lines frame the separate disk-maintenance
 * script.
 */
#pragma once

// The fixed texts of the analysis, the community hint and script generation,
// sent to the model byte for byte.

#include <array>
#include <string_view>
#include <utility>

namespace zuv::ai::prompts {

// Target profiles.
inline constexpr std::string_view kProfileGaming =
    "PERFIL OBJETIVO: Gaming. Prioriza latencia CPU mínima (plan alto rendimiento, boost máximo), "
    "scheduler foreground, TCP sin Nagle, máxima RAM libre. Penaliza optimizaciones que "
    "sacrifiquen latencia por throughput.";
// No profile text has a slot of its own. script_system_prompt gets one through profile_prompt,
// asking for "balanced" when no profile is given, and puts it in the last slot of kScriptSystem.
inline constexpr std::string_view kProfileStreaming =
    "PERFIL OBJETIVO: Streaming/Contenido. Prioriza throughput de red estable, CPU sin throttling "
    "térmico para encoding, I/O disco para grabación, temperatura baja para sesiones largas. Evita "
    "cambios que causen micro-stutters.";
inline constexpr std::string_view kProfileDev =
    "PERFIL OBJETIVO: Desarrollo. Prioriza velocidad de compilación (CPU máxima en builds), I/O "
    "escritura rápida, swappiness muy bajo para no paginar durante builds, inotify alto para file "
    "watchers.";
inline constexpr std::string_view kProfileServer =
    "PERFIL OBJETIVO: Servidor. Prioriza throughput máximo red/disco, estabilidad absoluta, "
    "scheduling equitativo para múltiples procesos. NUNCA sacrifiques estabilidad por rendimiento "
    "puntual.";
inline constexpr std::string_view kProfileBalanced =
    "PERFIL OBJETIVO: Equilibrado. Optimiza el balance general de rendimiento, estabilidad y "
    "consumo energético.";

// Analysis.
inline constexpr std::string_view kAnalysisSystem =
    "Eres un experto en optimizacion Windows. Respondes SOLO con JSON valido sin markdown.\n{}";
// Asks the model to include, as an optimisation that restores it, any pinned value that differs on
// the current system.
inline constexpr std::string_view kPinnedHeader =
    "VALORES OBJETIVO para este hardware (decididos en sesión anterior — si el sistema actual "
    "difiere, inclúyelos como optimización para restaurarlos):";
// Two slots, one line per pinned setting, shaped as "- name: value".
inline constexpr std::string_view kPinnedLine = "- {}: {}";
// Same shape as kScriptSummary, which script_system_prompt fills with distro id and version, CPU
// model, GPU model and whole gigabytes of RAM; this one adds the HARDWARE prefix and a closing
// period.
inline constexpr std::string_view kHardwareLine = "HARDWARE: {} {}, {}, GPU: {}, {}GB RAM.";
// The three rates go in already rounded to whole numbers.
inline constexpr std::string_view kBenchmarkSection =
    "BENCHMARKS REALES MEDIDOS (micro-benchmarks nativos Zuv):\n- CPU: {} primos/s ({} hilos, 5 "
    "segundos)\n- RAM: {} MB/s (copia secuencial, 3 segundos)\n- Disco: {} IOPS (4K random read, 5 "
    "segundos)\nUsa estos numeros reales en el campo 'analisis' y en mejora_estimada.\n\n";

// The pinned keys listed first, in this order, with their labels.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kPinnedParamLabels{{
    {"nvme_nr_requests", "NVMe nr_requests"},
    {"nvme_scheduler", "NVMe scheduler"},
    {"vm.swappiness", "vm.swappiness"},
    {"vm.dirty_ratio", "vm.dirty_ratio"},
    {"vm.dirty_background_ratio", "vm.dirty_background_ratio"},
    {"vm.vfs_cache_pressure", "vm.vfs_cache_pressure"},
    {"vm.min_free_kbytes", "vm.min_free_kbytes"},
    {"net.ipv4.tcp_congestion_control", "TCP congestion control"},
    {"net.core.default_qdisc", "net qdisc"},
    {"kernel.pid_max", "kernel.pid_max"},
    {"kernel.nmi_watchdog", "kernel.nmi_watchdog"},
    {"kernel.sched_autogroup_enabled", "sched_autogroup"},
    {"kernel.sched_migration_cost_ns", "sched_migration_cost_ns"},
    {"net.core.rmem_max", "net.core.rmem_max"},
    {"net.core.wmem_max", "net.core.wmem_max"},
}};

// The analysis user prompt, one element per line (joined by "\n").
inline constexpr std::array<std::string_view, 31> kAnalysisUserLines{
    "Eres un experto en optimizacion de Windows. Analiza estos datos y genera un plan.",
    "{}{}SISTEMA OPERATIVO: Windows",
    "DATOS REALES:",
    "- Plan de energia activo: {}",
    "- Nucleos logicos CPU: {}",
    "- Nagle TCP (TcpAckFrequency): {}",
    "- Scheduler disco: {}",
    "- Large Pages: {}",
    "- Efectos visuales: {}",
    "- Network Throttling Index: {}",
    "- GPU Hardware Scheduling: {}",
    "- Retardo de menus (ms): {}",
    "- RAM: {} MB total, {} MB disponible",
    "- CPU freq: {}-{} MHz",
    "- CPU temperatura: {}C",  // the temperature with exactly one decimal
    "",
    "{}",
    "",
    "{}YA SE APLICAN SIEMPRE DE FORMA GARANTIZADA (no los repitas en tu plan, céntrate en "
    "optimizaciones DISTINTAS a estas): plan de energia alto rendimiento, efectos visuales en "
    "rendimiento, Network Throttling Index sin limite, GPU Hardware Scheduling activado, retardo "
    "de menus a 0, Nagle desactivado, HPET desactivado, Game DVR desactivado, SysMain desactivado "
    "en SSD/NVMe, telemetria en nivel Basico.",
    "",
    "REGLAS ABSOLUTAS (Windows):",
    "- NUNCA deshabilitar Windows Defender ni el Firewall",
    "- NUNCA formatear discos ni eliminar archivos del sistema",
    "- NUNCA deshabilitar el servicio de actualizaciones si el riesgo es alto",
    "- SIEMPRE usar PowerShell con -ErrorAction SilentlyContinue",
    "",
    "Genera 8-12 optimizaciones reales adicionales a las garantizadas: prefetch, timer resolution, "
    "programas de inicio, servicios en segundo plano, indexado de busqueda.",
    "No sugieras cambios que ya esten en su valor optimo ni los ya garantizados arriba.",
    "",
    "Responde UNICAMENTE con JSON valido sin texto extra ni backticks:",
    "{}",
};

// The answer the analysis asks for, as a standard pretty printer writes it.
inline constexpr std::string_view kAnalysisAnswerSkeleton =
    "{\n"
    "  \"analisis\": \"2-3 frases del estado actual\",\n"
    "  \"score_actual\": 0,\n"
    "  \"score_optimizado\": 0,\n"
    "  \"optimizaciones\": [\n"
    "    {\n"
    "      \"id\": \"opt1\",\n"
    "      \"categoria\": \"CPU|RAM|Storage|Red|Sistema\",\n"
    "      \"titulo\": \"string\",\n"
    "      \"descripcion\": \"1 frase\",\n"
    "      \"impacto\": 0,\n"
    "      \"riesgo\": \"bajo|medio|alto\",\n"
    "      \"mejora_estimada\": \"string\",\n"
    "      \"aplicar\": true,\n"
    "      \"comando_preview\": \"string PowerShell si aplica\",\n"
    "      \"tiempo_estimado\": \"string\"\n"
    "    }\n"
    "  ]\n"
    "}";

// Community.
inline constexpr std::string_view kCorvelHint =
    "\n\nDATO DE LA COMUNIDAD (ZUV Corvel, {} muestras para esta CPU): otros usuarios con el mismo "
    "modelo de CPU consiguieron una mejora media de hasta {} puntos con esta configuración: "
    "governor={}, scheduler={}, hugepages={}, swappiness={}. Tenlo como referencia, no como "
    "obligación — prioriza siempre el estado real de ESTA máquina.";
// Field names that may never go to the community service. These two lists share no name, so no
// field is both forbidden and allowed.
inline constexpr std::array<std::string_view, 20> kCorvelForbiddenFields{
    "hostname",      "username",     "user",        "home",       "ip",
    "ip_address",    "mac",          "mac_address", "machine_id", "serial",
    "serial_number", "process_list", "processes",   "file_path",  "paths",
    "email",         "password",     "token",       "ssh",        "gpg"};
// The whitelist; kUnknownFieldMessage names a field that is not in it.
inline constexpr std::array<std::string_view, 17> kCorvelAllowedFields{
    "zuv_version",     "timestamp_date",   "cpu_model",   "cpu_cores",      "ram_gb",
    "distro",          "kernel",           "gpu_model",   "governor_antes", "scheduler_antes",
    "hugepages_antes", "swappiness_antes", "score_antes", "score_despues",  "mejora_pts",
    "optimizaciones",  "num_cambios"};
// One slot, the field name, shown between single quotes.
inline constexpr std::string_view kForbiddenFieldMessage =
    "campo '{}' nunca puede enviarse a ZUV Corvel";
inline constexpr std::string_view kUnknownFieldMessage =
    "campo '{}' no está en la whitelist de ZUV Corvel";

// Script generation.
inline constexpr std::string_view kMaintenanceFirstLine = "$ErrorActionPreference = 'Continue'";
// The second line of the maintenance script; it holds no single quote, so its quoted Write-Host
// string stays whole.
inline constexpr std::string_view kMaintenanceSecondLine =
    "Write-Host '[Zuv] Mantenimiento de disco (puede tardar hasta 30 min en HDD)...'";
// The heading before each maintenance item's command. Its slot sits inside single quotes, which is
// why maintenance_script escapes the item's titulo before filling it.
inline constexpr std::string_view kMaintenanceItemLine = "Write-Host '[Zuv] {}'";
// Used when an item has no titulo or a titulo that is not a string; it holds no single quote, so
// it goes in unescaped.
inline constexpr std::string_view kMaintenanceDefaultTitle = "Optimización de disco";
// The last line, after every item's heading and command.
inline constexpr std::string_view kMaintenanceLastLine =
    "Write-Host '[Zuv] Mantenimiento de disco completado.'";
// Two slots: the machine summary from kScriptSummary, then, after the newline, the profile text.
// Rule 8 is also enforced on the reply, where drop_bcdedit_platformclock_lines removes every line
// naming both words in any case.
inline constexpr std::string_view kScriptSystem =
    "Experto en PowerShell/Windows. Genera script de optimizacion para: {}. REGLAS: 1) SOLO "
    "PowerShell puro. Maximo 80 lineas. 2) Sin markdown ni backticks. 3) Empieza con "
    "$ErrorActionPreference = 'Continue'. 4) Usa Write-Host para mensajes. 5) Usa -ErrorAction "
    "SilentlyContinue en comandos que pueden fallar. 6) Para persistencia: usa schtasks y registro "
    "de Windows. 7) NUNCA formatear discos, eliminar archivos del sistema, deshabilitar el "
    "Firewall ni Windows Defender por completo, ni borrar shadow copies/backups. 8) NUNCA usar "
    "'bcdedit' ni tocar 'useplatformclock' (HPET) — ya lo gestiona el catálogo determinista de "
    "Zuv; si sugieres algo de resolución de timer, hazlo solo a nivel de proceso/usuario, nunca a "
    "nivel de firmware/arranque.\n{}";
// Two slots: the non-maintenance items as compact JSON with sorted keys, then the scan JSON
// exactly as the caller passed it.
inline constexpr std::string_view kScriptUser =
    "Genera el script PowerShell para estas optimizaciones:\n{}\nResumen del sistema:\n{}";
// script_system_prompt fills this with distro id, distro version, CPU model, GPU model and RAM
// rounded to the nearest whole gigabyte.
inline constexpr std::string_view kScriptSummary = "{} {}, {}, GPU: {}, {}GB RAM";
// These two header lines open every optimisation script, whatever the scan shows; the first is the
// same text as kMaintenanceFirstLine.
inline constexpr std::string_view kBaseHeaderFirst = "$ErrorActionPreference = 'Continue'";
inline constexpr std::string_view kBaseHeaderSecond =
    "Write-Host '[Zuv] Aplicando mejoras base verificadas...'";
// Added unless cpu_governor is "high-performance" or "ultimate-performance".
inline constexpr std::string_view kBasePowerPlan =
    "powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
// Added unless visual_effects is "performance".
inline constexpr std::string_view kBaseVisualEffects =
    "Set-ItemProperty -Path "
    "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects' -Name "
    "VisualFXSetting -Value 2 -Type DWord -ErrorAction SilentlyContinue";
// Added unless network_throttling is "unlimited".
inline constexpr std::string_view kBaseNetworkThrottling =
    "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows "
    "NT\\CurrentVersion\\Multimedia\\SystemProfile' -Name NetworkThrottlingIndex -Value 0xffffffff "
    "-Type DWord -ErrorAction SilentlyContinue";
// Added unless gpu_hw_scheduling is "on".
inline constexpr std::string_view kBaseGpuScheduling =
    "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers' -Name "
    "HwSchMode -Value 2 -Type DWord -ErrorAction SilentlyContinue";
// Added unless menu_show_delay is 0; the value is written as the string '0' with -Type String.
inline constexpr std::string_view kBaseMenuDelay =
    "Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay -Value '0' -Type "
    "String -ErrorAction SilentlyContinue";
// Added unless the scan's dirty_ratio is 5.
inline constexpr std::string_view kBaseTcpAck =
    "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' -Name "
    "TcpAckFrequency -Value 1 -Type DWord -ErrorAction SilentlyContinue";
// Added unless hpet_disabled is set. It names both bcdedit and useplatformclock yet stays in the
// script, because the line filter runs only on the model's reply.
inline constexpr std::string_view kBaseHpet = "bcdedit /deletevalue useplatformclock";
// Added only when gamedvr_enabled is set.
inline constexpr std::string_view kBaseGameDvr =
    "Set-ItemProperty -Path 'HKCU:\\System\\GameConfigStore' -Name GameDVR_Enabled -Value 0 -Type "
    "DWord -ErrorAction SilentlyContinue";
// Added together with kBaseSysMainDisable, stop first, only when SysMain is running and
// nvme_queue_depth is "32".
inline constexpr std::string_view kBaseSysMainStop =
    "Stop-Service -Name SysMain -Force -ErrorAction SilentlyContinue";
inline constexpr std::string_view kBaseSysMainDisable =
    "Set-Service -Name SysMain -StartupType Disabled -ErrorAction SilentlyContinue";
// Creates the key with -Force before kBaseTelemetryLevel writes into it; Out-Null keeps the
// created item from printing. Both lines are added when telemetry_level is not 1.
inline constexpr std::string_view kBaseTelemetryKey =
    "New-Item -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' -Force "
    "-ErrorAction SilentlyContinue | Out-Null";
// Writes the same 1 that base_block compares telemetry_level with.
inline constexpr std::string_view kBaseTelemetryLevel =
    "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' -Name "
    "AllowTelemetry -Value 1 -Type DWord -ErrorAction SilentlyContinue";

}  // namespace zuv::ai::prompts
