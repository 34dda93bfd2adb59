#pragma once

// What the doctor reports for a journal file: one table, run through the
// dispatcher and over the running program's bridge.

#include <optional>
#include <string>
#include <vector>

namespace zuv::test {

struct DoctorCase {
  std::string what;
  std::optional<std::string> journal;  // the file's bytes; none for no file
  std::string report;                  // the answer's compact JSON
};

inline std::vector<DoctorCase> doctor_cases() {
  const std::string none = R"({"has_drift":false,"detail":"Sin transacciones registradas."})";
  auto journal = [](const std::string& items) { return R"({"transactions":[)" + items + "]}"; };
  return {
      {"no file", std::nullopt, none},
      {"empty object", "{}", none},
      {"empty list", journal(""), none},
      {"not JSON", "not a journal", none},
      {"state in the wrong case",
       journal(R"({"ts":5,"state":"planned","rollback_filename":"r.ps1"})"), none},
      {"planned", journal(R"({"ts":1714557600,"state":"Planned","rollback_filename":"r.ps1"})"),
       R"({"has_drift":true,"detail":"Transacción 1714557600 se quedó en 'Planned': nunca )"
       R"(llegó a ejecutarse o el proceso se interrumpió antes de aplicar nada."})"},
      {"applied",
       journal(R"({"ts":7,"state":"Applied","rollback_filename":"rollback_7.ps1","note":"n"})"),
       R"({"has_drift":true,"detail":"Transacción 7 quedó en 'Applied' sin verificar — pudo )"
       R"(quedar en estado intermedio. Rollback disponible: rollback_7.ps1"})"},
      {"applied, written as an object",
       journal(R"({"ts":7,"state":{"Applied":null},"rollback_filename":"rollback_7.ps1",)"
               R"("note":"n"})"),
       R"({"has_drift":true,"detail":"Transacción 7 quedó en 'Applied' sin verificar — pudo )"
       R"(quedar en estado intermedio. Rollback disponible: rollback_7.ps1"})"},
      {"verified", journal(R"({"ts":8,"state":"Verified","rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: Verified (ts 8)"})j"},
      {"verified, written as an object",
       journal(R"({"ts":8,"state":{"Verified":null},"rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: Verified (ts 8)"})j"},
      {"rolled back", journal(R"({"ts":9,"state":"RolledBack","rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: RolledBack (ts 9)"})j"},
      {"rollback failed",
       journal(R"({"ts":10,"state":"RollbackFailed","rollback_filename":"rollback_10.ps1"})"),
       R"({"has_drift":true,"detail":"Transacción 10 falló al revertir automáticamente. )"
       R"(Rollback manual disponible: rollback_10.ps1"})"},
      {"planned, then rolled back",
       journal(R"({"ts":20,"state":"Planned","rollback_filename":"a"},)"
               R"({"ts":10,"state":"RolledBack","rollback_filename":"b"})"),
       R"j({"has_drift":false,"detail":"Último estado: RolledBack (ts 10)"})j"},
  };
}

}  // namespace zuv::test
