/*
 * Tests two text builders: strip_script_fence, which pulls the body out of a fenced code block,
 * and rollback_script_text, which writes the rollback script from a timestamp and a scan. The
 * rollback expectation is built from a fixed head, one of two Nagle sections and a tail, with the
 * power-plan GUID swapped in per case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "safety/script_text.h"

namespace zuv::safety {
namespace {

// Text before the first fence and the language tag line are dropped, the body runs up to the last
// fence and is trimmed, and CR line ends are handled; without a line break after the opening fence
// or without a closing fence, the whole text is only trimmed.
TEST(StripScriptFence, KeepsOnlyTheFencedBody) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```powershell\nWrite-Host a\nWrite-Host b\n```", "Write-Host a\nWrite-Host b"},
      {"Here it is:\n```ps1\n  Write-Host a  \n```\nThanks", "Write-Host a"},
      {"```\nWrite-Host a\n```", "Write-Host a"},
      // The last fence closes; an inner one stays in the body.
      {"```\nWrite-Host '```'\n```", "Write-Host '```'"},
      {"```\n```", ""},
      // No line feed after the opening fence, or no closing fence: the whole text trimmed.
      {"```Write-Host a```", "```Write-Host a```"},
      {"  ```powershell\nWrite-Host a\n", "```powershell\nWrite-Host a"},
      {"\xE3\x80\x80Write-Host a\r\n", "Write-Host a"},
      {"Write-Host a", "Write-Host a"},
      {"", ""},
      {"```powershell\r\nWrite-Host a\r\n```", "Write-Host a"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(strip_script_fence(text), expected);
  }
}

// The rollback script for the Balanced plan, both Nagle sections, dated
// 2024-05-01 10:00 UTC.
const std::string kRollbackHead =
    "# Zuv - Rollback PowerShell generado el 2024-05-01 10:00\n"
    "# Restaura el estado del sistema previo a la ultima optimizacion\n"
    "# NO editar manualmente\n"
    "$ErrorActionPreference = 'Continue'\n"
    "Write-Host '[Zuv] Restaurando configuracion previa...'\n"
    "\n"
    "# -- Plan de energia --------------------------------------------------\n"
    "Write-Host '[Zuv] Restaurando plan de energia: 381b4222-f694-41f0-9685-ff5bb260df2e'\n"
    "powercfg /setactive 381b4222-f694-41f0-9685-ff5bb260df2e\n"
    "\n"
    "# -- Algoritmo Nagle (TCP) --------------------------------------------\n";
const std::string kRollbackTail =
    "\n"
    "\n"
    "Write-Host '[Zuv] Rollback completado. Sistema restaurado al estado previo.'\n";
const std::string kNagleRestored =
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
const std::string kNagleUnchanged = "# Nagle ya estaba desactivado antes — sin cambios necesarios";

// Resumes searching after the inserted text, so a replacement that contains the searched text
// cannot loop; used only to swap the plan GUID.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The Nagle section depends only on dirty_ratio: 5 gives the unchanged note, and each other value
// tried (0, 4, 6, 20) gives the restore section.
TEST(RollbackScriptText, ChoosesThePlanAndTheNagleSectionFromTheScan) {
  struct Case {
    std::string governor;
    std::uint8_t dirty_ratio;
    std::string guid;
    const std::string* nagle;
  };
  const std::vector<Case> cases = {
      {"powersave", 20, "a1841308-3541-4fab-bc81-f71556f20b4a", &kNagleRestored},
      {"powersave", 5, "a1841308-3541-4fab-bc81-f71556f20b4a", &kNagleUnchanged},
      {"high-performance", 20, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", &kNagleRestored},
      {"high-performance", 5, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", &kNagleUnchanged},
      {"ultimate-performance", 0, "e9a42b02-d5df-448d-aa00-03f14749eb61", &kNagleRestored},
      {"ultimate-performance", 5, "e9a42b02-d5df-448d-aa00-03f14749eb61", &kNagleUnchanged},
      {"balanced", 6, "381b4222-f694-41f0-9685-ff5bb260df2e", &kNagleRestored},
      {"balanced", 5, "381b4222-f694-41f0-9685-ff5bb260df2e", &kNagleUnchanged},
      // Names are compared exactly: anything else is the Balanced plan.
      {"High-Performance", 4, "381b4222-f694-41f0-9685-ff5bb260df2e", &kNagleRestored},
      {"", 5, "381b4222-f694-41f0-9685-ff5bb260df2e", &kNagleUnchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.governor + " " + std::to_string(c.dirty_ratio));
    inspect::SystemScan scan;
    scan.cpu_governor = c.governor;
    scan.dirty_ratio = c.dirty_ratio;
    // For balanced the replacement equals the GUID already in kRollbackHead, so the head stays as
    // written.
    const std::string expected = replace_all(kRollbackHead + *c.nagle + kRollbackTail,
                                             "381b4222-f694-41f0-9685-ff5bb260df2e", c.guid);
    // The same stamp is used each time, so the date line stays fixed and only the scan decides the
    // rest.
    EXPECT_EQ(rollback_script_text(1714557600, scan), expected);
  }
}

}  // namespace
}  // namespace zuv::safety
