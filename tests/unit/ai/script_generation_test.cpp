#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/prompts.h"
#include "ai/script_generation.h"
#include "fixture.h"

namespace zuv::ai {
namespace {

using test_fixture::desktop_scan;

json::Value parsed(std::string_view text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(MaintenanceItem, IsAVolumeOptimisationOrADefragInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"comando_preview":"Optimize-Volume -DriveLetter C -ReTrim"})", true},
      {R"({"comando_preview":"OPTIMIZE-VOLUME C"})", true},
      {R"({"comando_preview":"C:\\Windows\\System32\\Defrag.EXE C: /O"})", true},
      {R"({"comando_preview":"defrag C: /O"})", false},
      {R"({"comando_preview":"Optimize-Volumes"})", true},
      {R"({"comando_preview":7})", false},
      {R"({"titulo":"Optimize-Volume"})", false},
      {R"("Optimize-Volume")", false},
      {R"(null)", false},
  };
  for (const auto& [item, maintenance] : cases) {
    SCOPED_TRACE(item);
    EXPECT_EQ(is_maintenance_item(parsed(item)), maintenance);
  }
}

TEST(MaintenanceScript, HeadsEachCommandWithItsEscapedTitle) {
  const json::Value a = parsed(
      R"({"titulo":"TRIM del SSD de l'equipo","comando_preview":"Optimize-Volume -DriveLetter C -ReTrim"})");
  const json::Value b = parsed(R"({"comando_preview":"defrag.exe D: /O"})");
  const json::Value c =
      parsed(R"({"titulo":5,"comando_preview":"Optimize-Volume -DriveLetter E"})");
  EXPECT_EQ(maintenance_script({&a, &b, &c}),
            "$ErrorActionPreference = 'Continue'\n"
            "Write-Host '[Zuv] Mantenimiento de disco (puede tardar hasta 30 min en HDD)...'\n"
            "Write-Host '[Zuv] TRIM del SSD de l''equipo'\n"
            "Optimize-Volume -DriveLetter C -ReTrim\n"
            "Write-Host '[Zuv] Optimización de disco'\n"
            "defrag.exe D: /O\n"
            "Write-Host '[Zuv] Optimización de disco'\n"
            "Optimize-Volume -DriveLetter E\n"
            "Write-Host '[Zuv] Mantenimiento de disco completado.'");
}

TEST(DropPlatformClockLines, DropsOnlyLinesWithBothWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\nbcdedit /set useplatformclock true\nb", "a\nb"},
      {"BCDEdit /deletevalue UsePlatformClock\nkeep", "keep"},
      {"bcdedit /set disabledynamictick yes\nuseplatformclock alone",
       "bcdedit /set disabledynamictick yes\nuseplatformclock alone"},
      {"uno\r\ndos\r\n", "uno\ndos"},
      {"uno\n\ndos\n", "uno\n\ndos"},
      {"uno\r", "uno\r"},
      {"", ""},
      {"\n", ""},
  };
  for (const auto& [reply, kept] : cases) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(drop_bcdedit_platformclock_lines(reply), kept);
  }
}

inspect::SystemScan tuned_scan() {
  inspect::SystemScan s = desktop_scan();
  s.cpu_governor = "ultimate-performance";
  s.visual_effects = "performance";
  s.network_throttling = "unlimited";
  s.gpu_hw_scheduling = "on";
  s.menu_show_delay = 0;
  s.dirty_ratio = 5;
  s.hpet_disabled = true;
  s.gamedvr_enabled = false;
  s.sysmain_running = false;
  s.telemetry_level = 1;
  return s;
}

TEST(BaseBlock, AddsEachCommandWhoseSettingIsNotInPlace) {
  using namespace prompts;
  const std::vector<std::string_view> header = {kBaseHeaderFirst, kBaseHeaderSecond};
  EXPECT_EQ(base_block(tuned_scan()), header);
  const std::vector<std::string_view> every = {kBaseHeaderFirst,
                                               kBaseHeaderSecond,
                                               kBasePowerPlan,
                                               kBaseVisualEffects,
                                               kBaseNetworkThrottling,
                                               kBaseGpuScheduling,
                                               kBaseMenuDelay,
                                               kBaseTcpAck,
                                               kBaseHpet,
                                               kBaseGameDvr,
                                               kBaseSysMainStop,
                                               kBaseSysMainDisable,
                                               kBaseTelemetryKey,
                                               kBaseTelemetryLevel};
  EXPECT_EQ(base_block(desktop_scan()), every);

  struct Case {
    std::string name;
    void (*apply)(inspect::SystemScan&);
    std::vector<std::string_view> added;
  };
  const std::vector<Case> cases = {
      {"high-performance counts as set",
       [](inspect::SystemScan& s) { s.cpu_governor = "high-performance"; },
       {}},
      {"governor compared with its case",
       [](inspect::SystemScan& s) { s.cpu_governor = "High-Performance"; },
       {kBasePowerPlan}},
      {"queue depth 64 keeps SysMain",
       [](inspect::SystemScan& s) {
         s.sysmain_running = true;
         s.nvme_queue_depth = "64";
       },
       {}},
      {"SysMain on NVMe",
       [](inspect::SystemScan& s) { s.sysmain_running = true; },
       {kBaseSysMainStop, kBaseSysMainDisable}},
      {"telemetry 0",
       [](inspect::SystemScan& s) { s.telemetry_level = 0; },
       {kBaseTelemetryKey, kBaseTelemetryLevel}},
      {"telemetry 255",
       [](inspect::SystemScan& s) { s.telemetry_level = 255; },
       {kBaseTelemetryKey, kBaseTelemetryLevel}},
      {"dirty ratio 6", [](inspect::SystemScan& s) { s.dirty_ratio = 6; }, {kBaseTcpAck}},
      {"menu delay 1", [](inspect::SystemScan& s) { s.menu_show_delay = 1; }, {kBaseMenuDelay}},
      {"HPET on", [](inspect::SystemScan& s) { s.hpet_disabled = false; }, {kBaseHpet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspect::SystemScan scan = tuned_scan();
    c.apply(scan);
    std::vector<std::string_view> expected = header;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(base_block(scan), expected);
  }
}

TEST(SortedCompact, SortsEveryObjectsKeysByTheirBytes) {
  EXPECT_EQ(sorted_compact(parsed("[]")), "[]");
  EXPECT_EQ(
      sorted_compact(parsed(
          R"([{"titulo":"T","descripcion":"D","comando_preview":"C","x":{"b":1,"a":[{"z":0,"Z":1}]}},3,"s"])")),
      R"([{"comando_preview":"C","descripcion":"D","titulo":"T","x":{"a":[{"Z":1,"z":0}],"b":1}},3,"s"])");
}

TEST(ScriptPrompts, AreTheGoldenTextsByteForByte) {
  const std::string golden = test_fixture::golden("script_system_balanced.txt");
  EXPECT_EQ(golden.size(), 942u);
  EXPECT_EQ(script_system_prompt(desktop_scan(), std::nullopt), golden);
  EXPECT_EQ(script_system_prompt(desktop_scan(), "Gaming"), golden);
  EXPECT_NE(script_system_prompt(desktop_scan(), "gaming"), golden);
  EXPECT_EQ(script_user_prompt("[]", R"({"cpu_cores":8} )"),
            "Genera el script PowerShell para estas optimizaciones:\n[]\nResumen del sistema:\n"
            R"({"cpu_cores":8} )");
}

}  // namespace
}  // namespace zuv::ai
