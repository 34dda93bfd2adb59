/*
 * Checks how a recorded applied state is compared with a fresh system scan to list lost
 * optimizations, how such lists are read back from JSON, and how each entry becomes PowerShell
 * lines inside a script. The Agreeing fixture builds a state and a scan that match on every
 * compared setting, so each test changes only the fields it wants reported. Comparison output
 * comes in a fixed order, with the recorded value as expected and the scanned value as current.
 * reapply_lines is checked per key and value, including inputs that must yield no lines, and
 * reapply_script keeps only the lines its entries produce, between a fixed header and footer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "safety/lost_opts.h"
#include "support/sample_scan.h"

namespace zuv::safety {
namespace {

// A recorded state and a scan that agree on every compared setting.
struct Agreeing {
  // Filled positionally in the constructor, so reordering AppliedState's fields would shift every
  // value; the tests then reach fields such as timestamp, numa_balancing and nr_requests by name.
  AppliedState applied;
  inspect::SystemScan scan;
  // Starts from the shared sample scan and overrides only the fields where the sample differs from
  // the recorded state.
  Agreeing() : scan(test::sample_scan()) {
    applied = {1714557600,    "high-performance", 10,   5, 5,    "always", "1",   64,
               "performance", "unlimited",        "on", 0, true, false,    false, 0};
    // The sample already agrees on the governor, dirty_ratio, visual effects,
    // network throttling, GPU scheduling, HPET and Game DVR.
    scan.swappiness = 10;
    scan.dirty_background_ratio = 5;
    scan.hugepages = "always";
    scan.numa_balancing = "1";
    scan.menu_show_delay = 0;
    scan.sysmain_running = false;
    scan.telemetry_level = 0;
  }
};

// Three cases: a fully agreeing pair reports nothing, changing uncompared recorded fields still
// reports nothing, and changing every compared scan field reports thirteen entries in one fixed
// order.
TEST(DetectLostOptimizations, ListsEveryChangedSettingInOrder) {
  Agreeing same;
  EXPECT_TRUE(detect_lost_optimizations(same.applied, same.scan).empty());

  // Fields that are recorded but not compared change nothing.
  Agreeing uncompared;
  uncompared.applied.timestamp = 1;
  // Changed on the recorded side only; the scan still holds "1", and the mismatch goes unreported
  // because this field is not compared.
  uncompared.applied.numa_balancing = "0";
  uncompared.applied.nr_requests = 1024;
  EXPECT_TRUE(detect_lost_optimizations(uncompared.applied, uncompared.scan).empty());

  Agreeing all;
  all.scan.cpu_governor = "balanced";
  all.scan.swappiness = 60;
  all.scan.dirty_ratio = 20;
  all.scan.dirty_background_ratio = 10;
  all.scan.hugepages = "madvise";
  all.scan.visual_effects = "default";
  all.scan.network_throttling = "10";
  all.scan.gpu_hw_scheduling = "off";
  all.scan.menu_show_delay = 400;
  all.scan.hpet_disabled = false;
  all.scan.gamedvr_enabled = true;
  all.scan.sysmain_running = true;
  all.scan.telemetry_level = 3;
  // Each entry is key, label, recorded value and scanned value, with numbers and booleans rendered
  // as text; for example, menu_show_delay 0 against 400 gives "0" and "400", and hpet_disabled
  // gives "true" and "false".
  EXPECT_EQ(detect_lost_optimizations(all.applied, all.scan),
            (std::vector<LostOpt>{
                {"cpu_governor", "CPU Governor", "high-performance", "balanced"},
                {"swappiness", "vm.swappiness", "10", "60"},
                {"dirty_ratio", "vm.dirty_ratio", "5", "20"},
                {"dirty_bg", "vm.dirty_background_ratio", "5", "10"},
                {"hugepages", "Transparent Hugepages", "always", "madvise"},
                {"visual_effects", "Efectos visuales", "performance", "default"},
                {"network_throttling", "Network Throttling Index", "unlimited", "10"},
                {"gpu_hw_scheduling", "GPU Hardware Scheduling", "on", "off"},
                {"menu_show_delay", "Retardo de menús", "0", "400"},
                {"hpet_disabled", "HPET (reloj de plataforma)", "true", "false"},
                {"gamedvr_enabled", "Game DVR", "false", "true"},
                {"sysmain_running", "SysMain (Superfetch)", "false", "true"},
                {"telemetry_level", "Nivel de telemetría", "0", "3"},
            }));
}

// An element may be an object with the four named text fields, where unknown ones such as extra
// are ignored, or a four-element array in key, label, expected, current order; whitespace around
// the array is accepted, and an empty array gives an empty list.
TEST(ReadLostOpts, TakesObjectsAndFourTextArrays) {
  EXPECT_EQ(read_lost_opts(R"([{"key":"dirty_bg","label":"L","expected":"10","current":"5",)"
                           R"("extra":1},["hpet_disabled","H","true","false"]])"),
            (std::vector<LostOpt>{{"dirty_bg", "L", "10", "5"},
                                  {"hpet_disabled", "H", "true", "false"}}));
  EXPECT_EQ(read_lost_opts(" [] "), std::vector<LostOpt>{});
}

// Each rejection is a single error made of the fixed prefix plus the reader's message with line
// and column, covering a top-level object, a missing or duplicate field, a non-text field, a short
// array, a bare number and text after the array.
TEST(ReadLostOpts, RefusesAnythingElseWithTheReadersMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"key":"a","label":"b","expected":"c","current":"d"})",
       "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"key":"a","label":"b","expected":"c"}])",
       "missing field `current` at line 1 column 39"},
      {R"([{"key":"a","key":"a","label":"b","expected":"c","current":"d"}])",
       "duplicate field `key` at line 1 column 17"},
      {R"([{"key":1,"label":"b","expected":"c","current":"d"}])",
       "invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"([["a","b","c"]])",
       "invalid length 3, expected struct LostOpt with 4 elements at line 1 column 14"},
      {R"([5])", "invalid type: integer `5`, expected struct LostOpt at line 1 column 2"},
      {R"([] x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& [json, message] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(read_lost_opts(json),
              Result<std::vector<LostOpt>>(error("LostOpt JSON inválido: " + message)));
  }
}

// Each case gives a key, the recorded value to restore and the exact lines expected; an empty list
// means that pair produces nothing.
TEST(ReapplyLines, WriteTheRecordedValueBack) {
  struct Case {
    std::string key;
    std::string expected;
    std::vector<std::string> lines;
  };
  // Shared path and command fragments; the cases join them with the DWord suffix, so each
  // Set-ItemProperty line for a DWord value ends the same way.
  const std::string tcpip = "'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters'";
  const std::string memory =
      "'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management'";
  const std::string vfx =
      "Set-ItemProperty -Path "
      "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects' -Name "
      "VisualFXSetting -Value ";
  const std::string nti =
      "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows "
      "NT\\CurrentVersion\\Multimedia\\SystemProfile' -Name NetworkThrottlingIndex -Value ";
  const std::string hws =
      "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers' -Name "
      "HwSchMode -Value ";
  const std::string dvr =
      "Set-ItemProperty -Path 'HKCU:\\System\\GameConfigStore' -Name GameDVR_Enabled -Value ";
  const std::string tel =
      "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' "
      "-Name AllowTelemetry -Value ";
  const std::string dword = " -Type DWord -ErrorAction SilentlyContinue";
  // Unknown governor names such as turbo get the same command as balanced. dirty_ratio 5 and
  // hugepages always set a key, while 20 and never remove it. visual_effects matches performance
  // exactly, so Performance gives 0. menu_show_delay and telemetry_level accept plain digits like
  // 400 or 1 and give nothing for the quoted, spaced, signed, empty or command-bearing values
  // tried. SysMain needs two lines in a set order. swappiness, dirty_bg and a differently cased
  // key give nothing.
  const std::vector<Case> cases = {
      {"cpu_governor", "powersave", {"powercfg /setactive a1841308-3541-4fab-bc81-f71556f20b4a"}},
      {"cpu_governor",
       "ultimate-performance",
       {"powercfg /setactive e9a42b02-d5df-448d-aa00-03f14749eb61"}},
      {"cpu_governor",
       "high-performance",
       {"powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"}},
      {"cpu_governor", "balanced", {"powercfg /setactive 381b4222-f694-41f0-9685-ff5bb260df2e"}},
      {"cpu_governor", "turbo", {"powercfg /setactive 381b4222-f694-41f0-9685-ff5bb260df2e"}},
      {"dirty_ratio",
       "5",
       {"Set-ItemProperty -Path " + tcpip + " -Name TcpAckFrequency -Value 1" + dword}},
      {"dirty_ratio",
       "20",
       {"Remove-ItemProperty -Path " + tcpip +
        " -Name TcpAckFrequency -ErrorAction SilentlyContinue"}},
      {"hugepages",
       "always",
       {"Set-ItemProperty -Path " + memory + " -Name LargePageMinimum -Value 0" + dword}},
      {"hugepages",
       "never",
       {"Remove-ItemProperty -Path " + memory +
        " -Name LargePageMinimum -ErrorAction SilentlyContinue"}},
      {"visual_effects", "performance", {vfx + "2" + dword}},
      {"visual_effects", "Performance", {vfx + "0" + dword}},
      {"network_throttling", "unlimited", {nti + "0xffffffff" + dword}},
      {"network_throttling", "10", {nti + "10" + dword}},
      {"gpu_hw_scheduling", "on", {hws + "2" + dword}},
      {"gpu_hw_scheduling", "off", {hws + "1" + dword}},
      {"menu_show_delay",
       "400",
       {"Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay -Value '400' "
        "-Type String -ErrorAction SilentlyContinue"}},
      {"menu_show_delay",
       "0",
       {"Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name "
        "MenuShowDelay -Value '0' -Type String -ErrorAction "
        "SilentlyContinue"}},
      {"menu_show_delay", "4'0", {}},
      {"menu_show_delay", " 400", {}},
      {"menu_show_delay", "+400", {}},
      {"menu_show_delay", "", {}},
      {"hpet_disabled", "true", {"bcdedit /deletevalue useplatformclock"}},
      {"hpet_disabled", "false", {"bcdedit /set useplatformclock true"}},
      {"gamedvr_enabled", "true", {dvr + "1" + dword}},
      {"gamedvr_enabled", "false", {dvr + "0" + dword}},
      {"sysmain_running",
       "true",
       {"Set-Service -Name SysMain -StartupType Automatic -ErrorAction SilentlyContinue",
        "Start-Service -Name SysMain -ErrorAction SilentlyContinue"}},
      {"sysmain_running",
       "false",
       {"Stop-Service -Name SysMain -Force -ErrorAction SilentlyContinue",
        "Set-Service -Name SysMain -StartupType Disabled -ErrorAction SilentlyContinue"}},
      {"telemetry_level", "1", {tel + "1" + dword}},
      {"telemetry_level", "1; sdelete", {}},
      {"telemetry_level", "-1", {}},
      {"swappiness", "10", {}},
      {"dirty_bg", "10", {}},
      {"Cpu_Governor", "powersave", {}},
  };
  // Label and current are placeholders; only key and expected decide the lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.expected);
    EXPECT_EQ(reapply_lines(LostOpt{c.key, "label", c.expected, "current"}), c.lines);
  }
}

// Entries that give no lines, such as swappiness, dirty_bg or an unparsable menu delay, add
// nothing, so a script can hold only the preference line and the two messages; all other lines
// follow the entries' order.
TEST(ReapplyScript, FramesTheLinesOfEveryEntry) {
  EXPECT_EQ(reapply_script({{"swappiness", "x", "10", "60"}, {"dirty_bg", "y", "5", "10"}}),
            "$ErrorActionPreference = 'Continue'\n"
            "Write-Host '[Zuv] Reaplicando optimizaciones perdidas tras el reinicio...'\n"
            "Write-Host '[Zuv] Listo.'");
  EXPECT_EQ(reapply_script({{"hpet_disabled", "x", "true", "false"},
                            {"menu_show_delay", "y", "bad", "0"},
                            {"cpu_governor", "z", "powersave", "balanced"}}),
            "$ErrorActionPreference = 'Continue'\n"
            "Write-Host '[Zuv] Reaplicando optimizaciones perdidas tras el reinicio...'\n"
            "bcdedit /deletevalue useplatformclock\n"
            "powercfg /setactive a1841308-3541-4fab-bc81-f71556f20b4a\n"
            "Write-Host '[Zuv] Listo.'");
}

}  // namespace
}  // namespace zuv::safety
