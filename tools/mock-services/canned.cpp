#include "canned.h"

#include <nlohmann/json.hpp>

namespace mock {

const std::string& canned_analysis() {
  static const std::string text = [] {
    using Json = nlohmann::ordered_json;
    auto opt = [](const char* id, const char* categoria, const char* titulo,
                  const char* descripcion, int impacto, const char* riesgo, const char* mejora,
                  bool aplicar, const char* comando, const char* tiempo) {
      return Json{{"id", id},
                  {"categoria", categoria},
                  {"titulo", titulo},
                  {"descripcion", descripcion},
                  {"impacto", impacto},
                  {"riesgo", riesgo},
                  {"mejora_estimada", mejora},
                  {"aplicar", aplicar},
                  {"comando_preview", comando},
                  {"tiempo_estimado", tiempo}};
    };
    Json reply = {
        {"analisis",
         "El equipo usa el plan equilibrado y mantiene servicios en segundo plano activos. Hay "
         "margen en prioridad de primer plano y en el disco."},
        {"score_actual", 62},
        {"score_optimizado", 81},
        {"optimizaciones",
         Json::array(
             {opt("opt1", "CPU", "Prioridad de primer plano",
                  "Da más tiempo de CPU a la ventana activa.", 6, "bajo", "+4% fluidez", true,
                  "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\"
                  "PriorityControl' -Name Win32PrioritySeparation -Value 38 -Type DWord "
                  "-ErrorAction SilentlyContinue",
                  "1 min"),
              opt("opt2", "Sistema", "Desactivar indexado de búsqueda",
                  "Reduce la actividad de disco en segundo plano.", 4, "medio", "-5% uso de disco",
                  false, "Stop-Service -Name WSearch -Force -ErrorAction SilentlyContinue",
                  "1 min"),
              opt("opt3", "Storage", "Optimizar la unidad del sistema",
                  "Ejecuta TRIM sobre el SSD del sistema.", 5, "bajo", "+3% IOPS", true,
                  "Optimize-Volume -DriveLetter C -ReTrim -Verbose", "10 min")})}};
    return reply.dump(2);
  }();
  return text;
}

const std::string& canned_script() {
  static const std::string text =
      "$ErrorActionPreference = 'Continue'\n"
      "Write-Host '[Zuv] Ajustando prioridad de primer plano...'\n"
      "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl' -Name "
      "Win32PrioritySeparation -Value 38 -Type DWord -ErrorAction SilentlyContinue\n"
      "Write-Host '[Zuv] Prioridad ajustada.'";
  return text;
}

}  // namespace mock
