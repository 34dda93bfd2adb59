#pragma once

// Every text the safety commands answer. The page shows them unchanged.
// "{}" marks where a value goes.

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

}  // namespace zuv::safety::texts
