#pragma once

// Every text the safety commands answer and the scripts this program writes
// (their bytes are read back by PowerShell and compared by tests, so never
// reformat them). The page shows the messages unchanged. "{}" marks where a
// value goes.

#include <string_view>

namespace zuv::safety::texts {

inline constexpr std::string_view kNoTransactions = "Sin transacciones registradas.";
inline constexpr std::string_view kDoctorPlanned =
    "Transacción {} se quedó en 'Planned': nunca llegó a ejecutarse o el proceso se interrumpió "
    "antes de aplicar nada.";
inline constexpr std::string_view kDoctorApplied =
    "Transacción {} quedó en 'Applied' sin verificar — pudo quedar en estado intermedio. Rollback "
    "disponible: {}";
inline constexpr std::string_view kDoctorSettled = "Último estado: {} (ts {})";
inline constexpr std::string_view kDoctorRollbackFailed =
    "Transacción {} falló al revertir automáticamente. Rollback manual disponible: {}";

inline constexpr std::string_view kRebootFailed = "No se pudo programar el reinicio: {}";
inline constexpr std::string_view kCancelRebootFailed = "No se pudo cancelar el reinicio: {}";
inline constexpr std::string_view kRebootMessage = "Zuv: reiniciando para aplicar optimizaciones";

inline constexpr std::string_view kNoExePath = "No se pudo obtener la ruta de Zuv: {}";
// The platform answers no reason of its own when it cannot name the executable.
inline constexpr std::string_view kNoExePathReason = "el sistema no indica la ruta del ejecutable";

// --- Refusal headings: each is followed by one "[code] message" line per hit --------
inline constexpr std::string_view kScriptRefused = "Script bloqueado por política:\n{}";
inline constexpr std::string_view kRollbackRefused = "Rollback bloqueado por política:\n{}";

// --- Elevated runner ----------------------------------------------------------------
// The wrapper: holes for the script path, the expected hash, the output path,
// the script path and the output path, each with its single quotes doubled.
inline constexpr std::string_view kElevationWrapper =
    "$ErrorActionPreference = 'Continue'\n"
    "$actualHash = (certutil -hashfile '{}' SHA256 | Select-Object -Index 1).Trim().Replace(' ', "
    "'').ToLower()\n"
    "if ($actualHash -ne '{}') {\n"
    "\t'[Zuv] ABORTADO: el script fue modificado tras la validación (hash no coincide).' | "
    "Out-File -FilePath '{}' -Encoding UTF8\n"
    "\texit 87\n"
    "}\n"
    "$out = & powershell.exe -ExecutionPolicy Bypass -NonInteractive -File '{}' 2>&1\n"
    "$out | Out-File -FilePath '{}' -Encoding UTF8\n";
// The launcher's command: starts the wrapper (quotes doubled) through RunAs.
inline constexpr std::string_view kElevationLaunch =
    "Start-Process powershell.exe -Verb RunAs -Wait -ArgumentList "
    "@('-ExecutionPolicy','Bypass','-NonInteractive','-File','{}')";
// What the wrapper writes first when the script changed after it was hashed.
inline constexpr std::string_view kTamperMarker = "[Zuv] ABORTADO";

inline constexpr std::string_view kCertutilMissing = "certutil no disponible: {}";
inline constexpr std::string_view kHashFailed =
    "No se pudo calcular el hash de integridad del script";
inline constexpr std::string_view kWrapperNotWritten =
    "No se pudo escribir wrapper de elevación: {}";
inline constexpr std::string_view kLauncherMissing = "powershell.exe no disponible: {}";
inline constexpr std::string_view kWaitFailed = "Error esperando el proceso elevado: {}";
inline constexpr std::string_view kTimedOut =
    "El script de optimización tardó demasiado (más de {} min) y se ha cancelado. Comprueba el "
    "Administrador de tareas por si quedó algún proceso de PowerShell colgado, y vuelve a "
    "intentarlo.";
inline constexpr std::string_view kTampered =
    "El script fue modificado después de validarse y antes de ejecutarse con privilegios de "
    "administrador. Por seguridad, Zuv ha abortado sin aplicar ningún cambio. Vuelve a intentar "
    "la optimización.";
inline constexpr std::string_view kAuthCancelled = "Autenticación cancelada.";
inline constexpr std::string_view kScriptFailed = "Script falló (código {}):\n{}{}";

// --- Rollback script ----------------------------------------------------------------
// Holes: the date, the power plan's GUID twice, the Nagle section.
inline constexpr std::string_view kRollbackScript =
    "# Zuv - Rollback PowerShell generado el {}\n"
    "# Restaura el estado del sistema previo a la ultima optimizacion\n"
    "# NO editar manualmente\n"
    "$ErrorActionPreference = 'Continue'\n"
    "Write-Host '[Zuv] Restaurando configuracion previa...'\n"
    "\n"
    "# -- Plan de energia --------------------------------------------------\n"
    "Write-Host '[Zuv] Restaurando plan de energia: {}'\n"
    "powercfg /setactive {}\n"
    "\n"
    "# -- Algoritmo Nagle (TCP) --------------------------------------------\n"
    "{}\n"
    "\n"
    "Write-Host '[Zuv] Rollback completado. Sistema restaurado al estado previo.'\n";
// The Nagle section when the change may have switched Nagle off. Besides the
// per-interface values it removes the global value that the scan reads and
// that the apply and the re-apply write, so a rollback really puts the
// acknowledgement setting back.
inline constexpr std::string_view kNagleRestore =
    "# Restaurar Nagle — eliminar claves TcpAckFrequency/TCPNoDelay\n"
    "Remove-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' "
    "-Name 'TcpAckFrequency' -ErrorAction SilentlyContinue\n"
    "$ifaces = Get-ChildItem "
    "'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces'\n"
    "foreach ($iface in $ifaces) {\n"
    "\tRemove-ItemProperty -Path $iface.PSPath -Name 'TcpAckFrequency' -ErrorAction "
    "SilentlyContinue\n"
    "\tRemove-ItemProperty -Path $iface.PSPath -Name 'TCPNoDelay' -ErrorAction SilentlyContinue\n"
    "}";
inline constexpr std::string_view kNagleUnchanged =
    "# Nagle ya estaba desactivado antes — sin cambios necesarios";

// The power plans by the scan's governor names; any other name is Balanced.
inline constexpr std::string_view kPowerSaverGuid = "a1841308-3541-4fab-bc81-f71556f20b4a";
inline constexpr std::string_view kHighPerformanceGuid = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view kUltimateGuid = "e9a42b02-d5df-448d-aa00-03f14749eb61";
inline constexpr std::string_view kBalancedGuid = "381b4222-f694-41f0-9685-ff5bb260df2e";

// --- Execute pipeline, rollback and maintenance runs --------------------------------
inline constexpr std::string_view kInvalidScanForRollback = "Scan JSON inválido para rollback: {}";
inline constexpr std::string_view kRollbackNotSaved = "No se pudo guardar rollback: {}";
inline constexpr std::string_view kRunCopyNotWritten = "No se pudo escribir el script PS1: {}";
inline constexpr std::string_view kExecuteTaskFailed = "Error interno esperando el script: {}";
inline constexpr std::string_view kBadRollbackName = "Nombre de rollback inválido.";
inline constexpr std::string_view kBadRollbackFile = "Archivo de rollback inválido.";
inline constexpr std::string_view kRollbackMissing = "Rollback no encontrado: {}";
inline constexpr std::string_view kRollbackUnreadable = "No se pudo leer rollback: {}";
inline constexpr std::string_view kRollbackCopyNotWritten = "No se pudo preparar rollback: {}";
inline constexpr std::string_view kMaintenanceNotWritten =
    "No se pudo escribir el script de mantenimiento: {}";
inline constexpr std::string_view kRollbackTaskFailed = "Error interno esperando el rollback: {}";
inline constexpr std::string_view kMaintenanceTaskFailed =
    "Error interno esperando el mantenimiento de disco: {}";

// --- Post-reboot re-apply -----------------------------------------------------------
inline constexpr std::string_view kInvalidLostJson = "LostOpt JSON inválido: {}";
inline constexpr std::string_view kNothingToReapply = "No hay optimizaciones que reaplicar.";
inline constexpr std::string_view kReapplyHead =
    "$ErrorActionPreference = 'Continue'\n"
    "Write-Host '[Zuv] Reaplicando optimizaciones perdidas tras el reinicio...'";
inline constexpr std::string_view kReapplyTail = "Write-Host '[Zuv] Listo.'";

}  // namespace zuv::safety::texts
