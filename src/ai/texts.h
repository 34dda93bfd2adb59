#pragma once

#include <string_view>

// The texts of the model gateway, the analysis, the community service and
// script generation. The page shows the error texts unchanged.
namespace zuv::ai::texts {

// Gateway.
inline constexpr std::string_view kDailyLimit =
    "Límite diario de análisis con IA alcanzado ({}/{}). Esto protege tu crédito de la API ante "
    "un posible error de la app. Vuelve a intentarlo en unas horas o, si crees que esto es un "
    "error, contacta con soporte.";
inline constexpr std::string_view kClientNotBuilt = "Error creando cliente HTTP: {}";
inline constexpr std::string_view kNetworkError = "Error de red: {}";
inline constexpr std::string_view kBodyReadError = "Error leyendo respuesta: {}";
inline constexpr std::string_view kInvalidReplyJson = "JSON inválido: {} — fragmento: {}";
inline constexpr std::string_view kVendorError = "[Anthropic {}] {}";
inline constexpr std::string_view kServerError = "[{}] {}";
inline constexpr std::string_view kHttpError = "Error HTTP {}: {}";
inline constexpr std::string_view kDefaultErrorType = "error";
inline constexpr std::string_view kDefaultErrorMessage = "Error del servidor";
inline constexpr std::string_view kUnavailableErrorType = "service_temporarily_unavailable";

// Analysis and script generation.
// "Scan JSON inválido: {}" is inspect::texts::kInvalidScanJson.
inline constexpr std::string_view kInvalidOptimizationsJson = "optimizations_json inválido: {}";
inline constexpr std::string_view kPolicyRefused = "Script violó políticas de seguridad:\n{}";

}  // namespace zuv::ai::texts
