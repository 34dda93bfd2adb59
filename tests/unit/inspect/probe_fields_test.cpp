#include "inspect/probe_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "support/probe_defaults.h"

namespace zuv::inspect {
namespace {

TEST(ProbeInteger, FollowsTheIntegerRule) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"200", 200},
      {"+200", 200},
      {"0400", 400},
      {"4294967295", 4294967295U},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"１２", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(probe_u32(c.text), c.value);
  }
}

TEST(ProbeDecimal, ParsesWholeDecimalTexts) {
  struct Case {
    std::string text;
    std::optional<float> value;
  };
  const std::vector<Case> cases = {
      {"149.9", 149.9F},     {"-12.5", -12.5F},      {"+0.5", 0.5F},        {"42", 42.0F},
      {"1e2", 100.0F},       {"", std::nullopt},     {"abc", std::nullopt}, {"1.5x", std::nullopt},
      {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(probe_decimal(c.text), c.value);
  }
}

TEST(ProbeLine, IsTheFirstLineHoldingABar) {
  EXPECT_EQ(probe_line("a|b\r\nc|d"), "a|b");
  EXPECT_EQ(probe_line("WARNING: slow\r\nx|y|z\r\n"), "x|y|z");
  EXPECT_EQ(probe_line("no bar\nstill none"), "");
  EXPECT_EQ(probe_line(""), "");
  EXPECT_EQ(probe_line("only|line"), "only|line");
}

TEST(ProbeFields, TrimsEachPieceAndPadsToTheCount) {
  EXPECT_EQ(probe_fields(" a \t| b|c\u00a0", 5), (std::vector<std::string>{"a", "b", "c", "", ""}));
  EXPECT_EQ(probe_fields("1|2|3|4", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(probe_fields("", 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(probe_fields("|x|", 3), (std::vector<std::string>{"", "x", ""}));
}

TEST(PowerScheme, NamesTheKnownSchemes) {
  EXPECT_EQ(governor_for_scheme(std::nullopt), "balanced");
  EXPECT_EQ(governor_for_scheme("381b4222-f694-41f0-9685-ff5bb260df2e"), "balanced");
  EXPECT_EQ(governor_for_scheme("a1841308-3541-4fab-bc81-f71556f20b4a"), "powersave");
  EXPECT_EQ(governor_for_scheme("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"), "high-performance");
  EXPECT_EQ(governor_for_scheme("e9a42b02-d5df-448d-aa00-03f14749eb61"), "ultimate-performance");
}

// What the Windows build does with the GUID PowerGetActiveScheme hands out
// (Wine never hands one out, so this path runs nowhere else).
TEST(PowerScheme, TheSchemeGuidOfWindowsChoosesTheGovernor) {
  struct Case {
    platform::GuidFields guid;
    std::string text, governor;
  };
  const std::vector<Case> cases = {
      {{0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}},
       "a1841308-3541-4fab-bc81-f71556f20b4a",
       "powersave"},
      {{0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}},
       "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c",
       "high-performance"},
      {{0xe9a42b02, 0xd5df, 0x448d, {0xaa, 0x00, 0x03, 0xf1, 0x47, 0x49, 0xeb, 0x61}},
       "e9a42b02-d5df-448d-aa00-03f14749eb61",
       "ultimate-performance"},
      {{0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}},
       "381b4222-f694-41f0-9685-ff5bb260df2e",
       "balanced"},
      // One byte off the ultimate scheme, and a GUID whose groups need padding.
      {{0xe9a42b02, 0xd5df, 0x448d, {0xaa, 0x00, 0x03, 0xf1, 0x47, 0x49, 0xeb, 0x62}},
       "e9a42b02-d5df-448d-aa00-03f14749eb62",
       "balanced"},
      {{0x00000001, 0x0002, 0x0003, {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
       "00000001-0002-0003-0004-000000000005",
       "balanced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = platform::guid_text(c.guid);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(governor_for_scheme(text), c.governor);
  }
}

// A probe line with field `index` set to `value` and every other field empty.
std::string line_with(std::size_t index, const std::string& value) {
  std::string line;
  for (std::size_t i = 0; i < 19; ++i) {
    if (i > 0) line += "|";
    if (i == index) line += value;
  }
  return line;
}

SystemScan scan_of(const std::string& probe, const std::optional<std::string>& thermal = {}) {
  return build_system_scan(SystemFacts{}, probe, thermal);
}

TEST(ScanFields, EachFieldFollowsItsRule) {
  struct Case {
    std::size_t field;
    std::string value;
    std::function<void(const SystemScan&)> check;
  };
  const std::string forty(40, 'm');
  // "é" is two bytes; 29 ASCII bytes and then "é" put its halves at bytes 30 and 31.
  const std::string straddling = std::string(29, 'x') + "\u00e9" + "tail";
  const std::vector<Case> cases = {
      {0, "AMD Ryzen 7", [](auto& s) { EXPECT_EQ(s.cpu_model, "AMD Ryzen 7"); }},
      {1, "1", [](auto& s) { EXPECT_EQ(s.dirty_ratio, 5); }},
      {1, "01", [](auto& s) { EXPECT_EQ(s.dirty_ratio, 20); }},
      {1, "2", [](auto& s) { EXPECT_EQ(s.dirty_ratio, 20); }},
      {2, forty, [&](auto& s) { EXPECT_EQ(s.disk_scheduler, forty.substr(0, 30)); }},
      {2, straddling, [&](auto& s) { EXPECT_EQ(s.disk_scheduler, std::string(29, 'x')); }},
      {2, std::string(30, 'z'), [](auto& s) { EXPECT_EQ(s.disk_scheduler, std::string(30, 'z')); }},
      {2, "Samsung SSD 970 EVO", [](auto& s) { EXPECT_EQ(s.nvme_queue_depth, "32"); }},
      {2, "WD Black NvMe", [](auto& s) { EXPECT_EQ(s.nvme_queue_depth, "32"); }},
      {2, "Seagate Barracuda", [](auto& s) { EXPECT_EQ(s.nvme_queue_depth, "64"); }},
      {2, "DİSCO SÓLIDO sSd", [](auto& s) { EXPECT_EQ(s.nvme_queue_depth, "32"); }},
      {3, "Running", [](auto& s) { EXPECT_EQ(s.audio_server, "wasapi"); }},
      {3, "Stopped", [](auto& s) { EXPECT_EQ(s.audio_server, "unknown"); }},
      {4, "0", [](auto& s) { EXPECT_EQ(s.hugepages, "always"); }},
      {4, "00", [](auto& s) { EXPECT_EQ(s.hugepages, "madvise"); }},
      {5, "3400", [](auto& s) { EXPECT_EQ(s.cpu_max_freq_mhz, 3400U); }},
      {5, "34 00", [](auto& s) { EXPECT_EQ(s.cpu_max_freq_mhz, 0U); }},
      {6, "+2900", [](auto& s) { EXPECT_EQ(s.cpu_min_freq_mhz, 2900U); }},
      {7, "12", [](auto& s) { EXPECT_EQ(s.load_avg, "12 12 12"); }},
      {8, "NVIDIA GeForce", [](auto& s) { EXPECT_EQ(s.gpu_model, "NVIDIA GeForce"); }},
      {9, "Microsoft Windows 11 Pro",
       [](auto& s) { EXPECT_EQ(s.distro_version, "Microsoft Windows 11 Pro"); }},
      {10, "10.0.22631.0", [](auto& s) { EXPECT_EQ(s.kernel_version, "10.0.22631.0"); }},
      {11, "2", [](auto& s) { EXPECT_EQ(s.visual_effects, "performance"); }},
      {11, "1", [](auto& s) { EXPECT_EQ(s.visual_effects, "appearance"); }},
      {11, "02", [](auto& s) { EXPECT_EQ(s.visual_effects, "appearance"); }},
      {12, "4294967295", [](auto& s) { EXPECT_EQ(s.network_throttling, "unlimited"); }},
      {12, "0xFFFFffff", [](auto& s) { EXPECT_EQ(s.network_throttling, "unlimited"); }},
      {12, "-1", [](auto& s) { EXPECT_EQ(s.network_throttling, "unlimited"); }},
      {12, "-2", [](auto& s) { EXPECT_EQ(s.network_throttling, "default"); }},
      {12, "- 1", [](auto& s) { EXPECT_EQ(s.network_throttling, "default"); }},
      {12, "10", [](auto& s) { EXPECT_EQ(s.network_throttling, "default"); }},
      {13, "2", [](auto& s) { EXPECT_EQ(s.gpu_hw_scheduling, "on"); }},
      {13, "1", [](auto& s) { EXPECT_EQ(s.gpu_hw_scheduling, "off"); }},
      {14, "+200", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 200U); }},
      {14, "0400", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 400U); }},
      {14, "0", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 0U); }},
      {14, "-5", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 400U); }},
      {14, "4294967296", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 400U); }},
      {14, "20a", [](auto& s) { EXPECT_EQ(s.menu_show_delay, 400U); }},
      {15, "True", [](auto& s) { EXPECT_FALSE(s.hpet_disabled); }},
      {15, "fALSe", [](auto& s) { EXPECT_TRUE(s.hpet_disabled); }},
      {15, "maybe", [](auto& s) { EXPECT_FALSE(s.hpet_disabled); }},
      {16, "0", [](auto& s) { EXPECT_FALSE(s.gamedvr_enabled); }},
      {16, "1", [](auto& s) { EXPECT_TRUE(s.gamedvr_enabled); }},
      {17, "Running", [](auto& s) { EXPECT_TRUE(s.sysmain_running); }},
      {17, "Stopped", [](auto& s) { EXPECT_FALSE(s.sysmain_running); }},
      {18, "0", [](auto& s) { EXPECT_EQ(s.telemetry_level, 0U); }},
      {18, "x", [](auto& s) { EXPECT_EQ(s.telemetry_level, 255U); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + " = " + c.value);
    c.check(scan_of(line_with(c.field, c.value)));
  }
}

// Every probe field empty, as after a failed, timed-out or bar-less probe.
using test::expect_probe_defaults;

TEST(ScanFields, AMissingProbeLineGivesEveryDefault) {
  for (const std::optional<std::string>& output :
       {std::optional<std::string>(), std::optional<std::string>("no bar here\r\nnor here")}) {
    SCOPED_TRACE(output.value_or("<nothing>"));
    expect_probe_defaults(build_system_scan(SystemFacts{}, output, std::nullopt));
  }
}

TEST(ScanFields, AShortLineLeavesTheRestAtTheirDefaults) {
  const SystemScan s = scan_of("Intel i5|1|Disk SSD|Running|0");
  EXPECT_EQ(s.cpu_model, "Intel i5");
  EXPECT_EQ(s.dirty_ratio, 5);
  EXPECT_EQ(s.nvme_queue_depth, "32");
  EXPECT_EQ(s.audio_server, "wasapi");
  EXPECT_EQ(s.hugepages, "always");
  EXPECT_EQ(s.cpu_max_freq_mhz, 0U);
  EXPECT_EQ(s.menu_show_delay, 400U);
  EXPECT_EQ(s.telemetry_level, 255U);
  EXPECT_EQ(s.gpu_model, "unknown GPU");
}

TEST(ScanFields, PiecesAfterTheNineteenthAreIgnored) {
  const SystemScan s = scan_of(line_with(18, "3") + "|extra|7");
  EXPECT_EQ(s.telemetry_level, 3U);
}

TEST(ScanFields, TemperatureMustLieStrictlyInsideTheRange) {
  struct Case {
    std::optional<std::string> output;
    float expected;
  };
  const std::vector<Case> cases = {
      {"149.9", 149.9F}, {"-49.9", -49.9F}, {" 45.5\r\n", 45.5F}, {"150.0", 0.0F},
      {"-50.0", 0.0F},   {"200", 0.0F},     {"hot", 0.0F},        {std::nullopt, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.value_or("<nothing>"));
    EXPECT_EQ(scan_of("", c.output).cpu_temp_celsius, c.expected);
  }
}

TEST(ScanFields, OsFactsAndFixedValues) {
  SystemFacts facts;
  facts.logical_processors = 12;
  facts.power_scheme_guid = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
  facts.mem_total_bytes = 16ULL * 1048576 * 1024 + 1048575;
  facts.mem_available_bytes = 1048575;
  facts.ac_line_status = 0;
  SystemScan s = build_system_scan(facts, std::nullopt, std::nullopt);
  EXPECT_EQ(s.cpu_cores, 12U);
  EXPECT_EQ(s.cpu_governor, "high-performance");
  EXPECT_EQ(s.mem_total_mb, 16384U);
  EXPECT_EQ(s.mem_available_mb, 0U);
  EXPECT_TRUE(s.on_battery);
  EXPECT_EQ(s.swappiness, 50);
  EXPECT_EQ(s.dirty_background_ratio, 10);
  EXPECT_EQ(s.numa_balancing, "0");
  EXPECT_FALSE(s.irqbalance_active);
  EXPECT_EQ(s.distro_id, "windows");
  EXPECT_EQ(s.boot_time_seconds, 0.0F);
  EXPECT_EQ(s.slowest_boot_service, "n/a");

  for (std::optional<std::uint8_t> status :
       {std::optional<std::uint8_t>(1), std::optional<std::uint8_t>(255),
        std::optional<std::uint8_t>()}) {
    facts.ac_line_status = status;
    EXPECT_FALSE(build_system_scan(facts, std::nullopt, std::nullopt).on_battery);
  }
  facts.mem_total_bytes.reset();
  facts.mem_available_bytes.reset();
  facts.power_scheme_guid.reset();
  s = build_system_scan(facts, std::nullopt, std::nullopt);
  EXPECT_EQ(s.mem_total_mb, 0U);
  EXPECT_EQ(s.cpu_governor, "balanced");
}

}  // namespace
}  // namespace zuv::inspect
