#pragma once

// Every text the commands of the application answer. The page shows them
// unchanged. "{}" marks where a value goes.

#include <string_view>

namespace zuv::app::texts {

inline constexpr std::string_view kNoHomeFolder = "No se pudo determinar el directorio home";
inline constexpr std::string_view kReportFailed = "Error guardando reporte: {}";
inline constexpr std::string_view kReportNameEmpty = "el nombre de archivo está vacío";
inline constexpr std::string_view kReportNameNotBare =
    "el nombre de archivo no puede ser \".\" ni \"..\" ni contener \"\\\", \"/\" o \":\"";
inline constexpr std::string_view kReportNameControl =
    "el nombre de archivo no puede contener caracteres de control";
inline constexpr std::string_view kReportNameDevice =
    "el nombre de archivo es un nombre reservado de Windows";

inline constexpr std::string_view kCorvelOn = "Corvel activado.";
inline constexpr std::string_view kCorvelOff = "Corvel desactivado.";

}  // namespace zuv::app::texts
