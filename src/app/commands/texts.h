/*
 * Holds the Spanish texts the small commands answer. Those with placeholders are filled by fill
 * with values in the order listed beside each one.
 */
#pragma once

// Every text the small commands answer. The page shows them unchanged.
// "{}" marks where a value goes.

#include <string_view>

namespace zuv::app::texts {

// Answered by run_doctor when the journal is missing, unreadable or empty.
inline constexpr std::string_view kNoTransactions = "Sin transacciones registradas.";
// Takes the transaction's ts.
inline constexpr std::string_view kDoctorPlanned =
    "Transacción {} se quedó en 'Planned': nunca llegó a ejecutarse o el proceso se interrumpió "
    "antes de aplicar nada.";
// Takes the ts, then the rollback file name.
inline constexpr std::string_view kDoctorApplied =
    "Transacción {} quedó en 'Applied' sin verificar — pudo quedar en estado intermedio. Rollback "
    "disponible: {}";
// Takes the state's journal name first, then the ts.
inline constexpr std::string_view kDoctorSettled = "Último estado: {} (ts {})";
inline constexpr std::string_view kDoctorRollbackFailed =
    "Transacción {} falló al revertir automáticamente. Rollback manual disponible: {}";

inline constexpr std::string_view kRebootFailed = "No se pudo programar el reinicio: {}";
inline constexpr std::string_view kCancelRebootFailed = "No se pudo cancelar el reinicio: {}";
// Passed to shutdown with /c as the reason it shows.
inline constexpr std::string_view kRebootMessage = "Zuv: reiniciando para aplicar optimizaciones";

inline constexpr std::string_view kNoHomeFolder = "No se pudo determinar el directorio home";
// Takes one reason: a name refusal below, or the system's text from the write.
inline constexpr std::string_view kReportFailed = "Error guardando reporte: {}";
// The name refusals appear only inside kReportFailed, never on their own.
inline constexpr std::string_view kReportNameEmpty = "el nombre de archivo está vacío";
inline constexpr std::string_view kReportNameNotBare =
    "el nombre de archivo no puede ser \".\" ni \"..\" ni contener \"\\\", \"/\" o \":\"";

// Takes the scan reader's message.
inline constexpr std::string_view kScanJsonInvalid = "Scan JSON inválido: {}";

inline constexpr std::string_view kCorvelOn = "Corvel activado.";
inline constexpr std::string_view kCorvelOff = "Corvel desactivado.";

}  // namespace zuv::app::texts
