// System inspection over `zuv --serve`, against winsim machines.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "inspect/benchmark.h"
#include "inspect/startup.h"
#include "inspect/system_scan.h"
#include "machine.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "support/probe_defaults.h"
#include "support/scan_system.h"
#include "support/test_env.h"
#include "support/winsim_machine.h"
#include "support/zuv_process.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using inspect::StartupTrust;
using platform::path_to_utf8;

constexpr bool kWindows = ZUV_TEST_WINDOWS_BUILD != 0;

using test::Machine;
using test::run;

std::string winsim_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

using test::scan;

TEST(Scan, DesktopMachine) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("scan_system");
  ASSERT_TRUE(reply.ok) << reply.error;
  // Keys in record order, nothing more.
  std::vector<std::string> keys;
  for (const auto& [key, value] : *reply.value.as_object()) keys.push_back(key);
  EXPECT_EQ(keys.front(), "cpu_governor");
  EXPECT_EQ(keys.back(), "slowest_boot_service");
  EXPECT_EQ(keys.size(), 33U);

  const inspect::SystemScan s = *json::from_value<inspect::SystemScan>(reply.value);
  EXPECT_EQ(s.cpu_governor, "balanced");
  EXPECT_GT(s.cpu_cores, 0U);
  EXPECT_GT(s.mem_total_mb, 0U);
  EXPECT_LE(s.mem_available_mb, s.mem_total_mb);
  EXPECT_EQ(s.cpu_model, "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(s.dirty_ratio, 20);
  EXPECT_EQ(s.disk_scheduler, "Samsung SSD 970 EVO Plus 1TB");
  EXPECT_EQ(s.nvme_queue_depth, "32");
  EXPECT_EQ(s.audio_server, "wasapi");
  EXPECT_EQ(s.hugepages, "madvise");
  EXPECT_EQ(s.cpu_max_freq_mhz, 3801U);
  EXPECT_EQ(s.cpu_min_freq_mhz, 3801U);
  EXPECT_EQ(s.load_avg, "7 7 7");
  EXPECT_EQ(s.gpu_model, "NVIDIA GeForce RTX 3070");
  EXPECT_EQ(s.distro_version, "Microsoft Windows 10 Pro");
  EXPECT_EQ(s.kernel_version, "10.0.19045.0");
  EXPECT_EQ(s.cpu_temp_celsius, 40.1F);
  EXPECT_EQ(s.visual_effects, "appearance");
  EXPECT_EQ(s.network_throttling, "default");
  EXPECT_EQ(s.gpu_hw_scheduling, "off");
  EXPECT_EQ(s.menu_show_delay, 400U);
  EXPECT_TRUE(s.hpet_disabled);
  EXPECT_TRUE(s.gamedvr_enabled);
  EXPECT_TRUE(s.sysmain_running);
  EXPECT_EQ(s.telemetry_level, 255U);
  EXPECT_EQ(s.swappiness, 50);
  EXPECT_EQ(s.distro_id, "windows");
  EXPECT_EQ(s.slowest_boot_service, "n/a");
}

TEST(Scan, TunedMachineAndTheFieldRules) {
  Machine machine("tuned");
  machine.change([](winsim::Json& m) {
    auto& r = m["registry"];
    // PowerShell prints a DWord 0xffffffff as -1; these forms reach the rule.
    r["HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile"]
     ["NetworkThrottlingIndex"] = {{"type", "String"}, {"data", "0xFFFFFFFF"}};
    r["HKCU\\Control Panel\\Desktop"]["MenuShowDelay"] = {{"type", "String"}, {"data", "+0200"}};
    m["useplatformclock"] = true;
    m["wmi"]["Win32_DiskDrive"] = winsim::Json::array(
        {{{"Model", "Disco de estado sólido rápiño NVMe"}}});  // "ñ" is bytes 30 and 31
    m["wmi"]["MSAcpi_ThermalZoneTemperature"] =
        winsim::Json::array({{{"CurrentTemperature", 4232}}});
  });
  test::ZuvProcess zuv;
  const inspect::SystemScan s = scan(zuv);
  // Wine has no PowerGetActiveScheme, so the Windows build reads no scheme.
  EXPECT_EQ(s.cpu_governor, kWindows ? "balanced" : "ultimate-performance");
  EXPECT_EQ(s.dirty_ratio, 5);
  EXPECT_EQ(s.hugepages, "always");
  EXPECT_EQ(s.visual_effects, "performance");
  EXPECT_EQ(s.network_throttling, "unlimited");
  EXPECT_EQ(s.gpu_hw_scheduling, "on");
  EXPECT_EQ(s.menu_show_delay, 200U);
  EXPECT_FALSE(s.hpet_disabled);
  EXPECT_FALSE(s.gamedvr_enabled);
  EXPECT_FALSE(s.sysmain_running);
  EXPECT_EQ(s.telemetry_level, 1U);
  EXPECT_EQ(s.disk_scheduler, "Disco de estado sólido rápi");
  EXPECT_EQ(s.nvme_queue_depth, "64");  // the cut dropped "NVMe"
  EXPECT_EQ(s.cpu_temp_celsius, 0.0F);  // 150.05 lies outside the range
}

TEST(Scan, ATunedNetworkThrottlingIndexReadsUnlimited) {
  // The tuned machine holds the DWORD 0xffffffff, which PowerShell prints as -1.
  Machine machine("tuned");
  ASSERT_EQ(machine.json()["registry"]
                          ["HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\"
                           "SystemProfile"]["NetworkThrottlingIndex"],
            (winsim::Json{{"type", "DWord"}, {"data", 0xffffffffu}}));
  test::ZuvProcess zuv;
  EXPECT_EQ(scan(zuv).network_throttling, "unlimited");
}

void expect_probe_defaults(const inspect::SystemScan& s) {
  test::expect_probe_defaults(s);
  EXPECT_EQ(s.cpu_temp_celsius, 0.0F);
  EXPECT_GT(s.cpu_cores, 0U);
  EXPECT_EQ(s.cpu_governor, "balanced");
}

TEST(Scan, AMachineWithNothingToReadGivesTheDefaults) {
  Machine machine("absent");
  test::ZuvProcess zuv;
  expect_probe_defaults(scan(zuv));
}

TEST(Scan, AProbeThatFailsGivesTheDefaults) {
  Machine machine("desktop");
  // The machine file is gone: every tool fails and prints nothing.
  fs::remove(machine.file());
  test::ZuvProcess zuv;
  expect_probe_defaults(scan(zuv));
}

TEST(Scan, ProbesThatOverrunTheirLimitsGiveTheDefaults) {
  Machine machine("desktop");
  machine.change([](winsim::Json& m) { m["probes_hang"] = true; });
  // The test build gives up on each hung probe after a second instead of
  // its 10 s and 3 s limits; what the scan answers then is the same.
  test::ScopedEnv short_wait("ZUV_TEST_POWERSHELL_WAIT_MS", "1000");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  expect_probe_defaults(scan(zuv));
}

TEST(Scan, ABaseScriptChangeIsSeenByTheNextScan) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  EXPECT_EQ(scan(zuv).dirty_ratio, 20);
  machine.powershell(
      "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' "
      "-Name TcpAckFrequency -Value 1 -Type DWord");
  machine.powershell("powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
  const inspect::SystemScan after = scan(zuv);
  EXPECT_EQ(after.dirty_ratio, 5);
  EXPECT_EQ(after.cpu_governor, kWindows ? "balanced" : "high-performance");
}

// --- Benchmarks -------------------------------------------------------------------

std::string scan_json_with_cores(std::uint64_t cores) {
  inspect::SystemScan s;
  s.cpu_cores = cores;
  return inspect::write_system_scan(s);
}

std::string args_of(const std::string& scan_json, const std::optional<std::string>& categories) {
  json::Value args;
  args.set("scanJson", scan_json);
  if (categories) args.set("categoriesJson", *categories);
  return json::write_compact(args);
}

inspect::BenchmarkResult bench_of(const test::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.error;
  auto result = json::from_value<inspect::BenchmarkResult>(reply.value);
  EXPECT_TRUE(result) << result.error();
  return result ? *result : inspect::BenchmarkResult{};
}

// The full windows here (zuv on Linux; on Windows the test build, which
// measures them unless ZUV_TEST_BENCHMARK_MS says otherwise); the tests after
// this one run the test build with ZUV_TEST_BENCHMARK_MS, whose benchmarks
// measure one second each: long enough that a thread started late on a loaded
// machine still measures, short enough that the suite does not keep every
// processor busy for long.
constexpr const char* kShortBenchmarkMs = "1000";

TEST(Benchmarks, AllThree) {
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("run_benchmarks", args_of(scan_json_with_cores(2), {}));
  const inspect::BenchmarkResult r = bench_of(reply);
  EXPECT_GT(r.cpu_events_per_sec, 0.0);
  EXPECT_GT(r.ram_mb_per_sec, 0.0);
  EXPECT_GT(r.disk_iops, 0.0);
  EXPECT_TRUE(r.measured);
  EXPECT_EQ(json::write_compact(*reply.value.find("missing_tools")), "[]");
  // The program's temporary folder: TMPDIR on Linux, TMP and TEMP on Windows.
  const fs::path left = zuv.home() / "tmp" / "zuv_bench_disk.tmp";
  EXPECT_FALSE(fs::exists(left));
}

TEST(Benchmarks, CategoriesSelectWhatRuns) {
  test::ScopedEnv short_windows("ZUV_TEST_BENCHMARK_MS", kShortBenchmarkMs);
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const std::string scan_json = scan_json_with_cores(0);
  for (const std::string& nothing :
       {std::string("[]"), std::string(R"(["Red","Sistema"])"), std::string(R"(["cpu","Ram"])")}) {
    SCOPED_TRACE(nothing);
    const test::Reply reply = zuv.call("run_benchmarks_partial", args_of(scan_json, nothing));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(
        json::write_compact(reply.value),
        R"({"cpu_events_per_sec":0.0,"ram_mb_per_sec":0.0,"disk_iops":0.0,"measured":false,"missing_tools":[]})");
  }
  const inspect::BenchmarkResult ram =
      bench_of(zuv.call("run_benchmarks_partial", args_of(scan_json, R"(["RAM","RAM","Red"])")));
  EXPECT_EQ(ram.cpu_events_per_sec, 0.0);
  EXPECT_GT(ram.ram_mb_per_sec, 0.0);
  EXPECT_EQ(ram.disk_iops, 0.0);
  EXPECT_TRUE(ram.measured);
  const inspect::BenchmarkResult cpu =
      bench_of(zuv.call("run_benchmarks_partial", args_of(scan_json, R"(["CPU","Storage"])")));
  EXPECT_GT(cpu.cpu_events_per_sec, 0.0);  // zero cores still run one worker
  EXPECT_EQ(cpu.ram_mb_per_sec, 0.0);
  EXPECT_GT(cpu.disk_iops, 0.0);
}

// The threads of a running process, from /proc (Linux).
std::size_t thread_count(std::uint32_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

TEST(Benchmarks, ThreadsFromThePageStopAtTheMachinesProcessors) {
  test::ScopedEnv short_windows("ZUV_TEST_BENCHMARK_MS", kShortBenchmarkMs);
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  // A call runs as one task on a worker of the runtime, which hands the CPU,
  // memory and disk benchmarks to three threads of its blocking pool; only
  // the CPU workers beside them grow with the claimed cores.
  constexpr std::size_t kPoolThreads = 1 + 3;
  const std::size_t processors = platform::logical_processor_count();
  // One thread per claimed core would be more threads than any system has.
  for (const std::uint64_t cores :
       {std::uint64_t{100000}, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(cores);
    const std::size_t before = kWindows ? 0 : thread_count(zuv.pid());
    std::atomic<bool> answered{false};
    test::Reply reply;
    std::string failed;
    std::thread call([&] {
      try {
        reply =
            zuv.call("run_benchmarks_partial", args_of(scan_json_with_cores(cores), R"(["CPU"])"));
      } catch (const std::exception& e) {
        failed = e.what();
      }
      answered = true;
    });
    // Sampling can miss threads, never invent them: the largest count seen
    // is at most the largest there was.
    std::size_t most = before;
    while (!answered) {
      if (!kWindows) most = std::max(most, thread_count(zuv.pid()));
      std::this_thread::yield();
    }
    call.join();
    ASSERT_EQ(failed, "");
    const inspect::BenchmarkResult r = bench_of(reply);
    EXPECT_GT(r.cpu_events_per_sec, 0.0);
    EXPECT_TRUE(r.measured);
    if (!kWindows) {
      EXPECT_LE(most, before + processors + kPoolThreads) << "before the call: " << before;
    }
  }
}

TEST(Benchmarks, TheDiskFileNeverWritesThroughWhatIsAlreadyThere) {
  test::ScopedEnv short_windows("ZUV_TEST_BENCHMARK_MS", kShortBenchmarkMs);
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  // The program's temporary folder: TMPDIR on Linux, TMP and TEMP on Windows.
  const fs::path planted = zuv.home() / "tmp" / "zuv_bench_disk.tmp";
  const fs::path precious = zuv.home() / "precious.txt";
  const auto storage_only = [&] {
    return bench_of(
        zuv.call("run_benchmarks_partial", args_of(scan_json_with_cores(1), R"(["Storage"])")));
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<void()> check;
  };
  std::vector<Case> cases = {
      {"a folder", [&] { fs::create_directory(planted); },
       [&] { EXPECT_TRUE(fs::is_directory(planted)); }},
      // A second name of another file is no file of ours to replace.
      {"a hard link to a user's file",
       [&] {
         std::ofstream(precious, std::ios::binary) << "keep me";
         fs::create_hard_link(precious, planted);
       },
       [&] {
         EXPECT_EQ(test::read_file(precious), "keep me");
         EXPECT_EQ(test::read_file(planted), "keep me") << "the second name stays";
       }},
  };
  // mingw's std::filesystem cannot make links, and Windows has no named pipes
  // in a folder: these rows run on Linux.
  const std::vector<Case> posix_only = {
      {"a link to a user's file",
       [&] {
         std::ofstream(precious, std::ios::binary) << "keep me";
         fs::create_symlink(precious, planted);
       },
       [&] {
         EXPECT_EQ(test::read_file(precious), "keep me");
         EXPECT_TRUE(fs::is_symlink(planted));
       }},
      {"a link to nowhere",
       [&] { fs::create_symlink(zuv.home() / "created-through-link", planted); },
       [&] { EXPECT_FALSE(fs::exists(zuv.home() / "created-through-link")); }},
      // Writing 256 MiB into a pipe nobody reads would never end.
      {"a named pipe", [&] { ASSERT_EQ(run("mkfifo", {path_to_utf8(planted)}).exit_code, 0); },
       [&] { EXPECT_EQ(fs::status(planted).type(), fs::file_type::fifo); }},
  };
  if (!kWindows) cases.insert(cases.end(), posix_only.begin(), posix_only.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_EQ(storage_only().disk_iops, 0.0);
    c.check();
    std::error_code ignored;
    fs::remove(planted, ignored);
  }
  // A file left by an interrupted run is the program's own: replaced, used,
  // removed.
  std::ofstream(planted, std::ios::binary) << "left over";
  EXPECT_GT(storage_only().disk_iops, 0.0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
}

TEST(Benchmarks, BadArguments) {
  test::ZuvProcess zuv;
  struct Case {
    std::string command, args, error;
  };
  const std::string good = scan_json_with_cores(1);
  const std::vector<Case> cases = {
      {"run_benchmarks", "{}",
       "invalid args `scanJson` for command `run_benchmarks`: command run_benchmarks missing "
       "required key scanJson"},
      {"run_benchmarks", R"({"scanJson":5})",
       "invalid args `scanJson` for command `run_benchmarks`: invalid type: integer `5`, expected "
       "a string"},
      {"run_benchmarks", args_of("[1,2]", {}),
       "Scan JSON inválido: invalid type: integer `1`, expected a string at line 1 column 2"},
      {"run_benchmarks_partial", args_of(good, {}),
       "invalid args `categoriesJson` for command `run_benchmarks_partial`: command "
       "run_benchmarks_partial missing required key categoriesJson"},
      {"run_benchmarks_partial", args_of("{}", "{}"),
       "Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"},
      {"run_benchmarks_partial", args_of(good, R"({"CPU":1})"),
       "Categories JSON inválido: invalid type: map, expected a sequence at line 1 column 0"},
      {"run_benchmarks_partial", args_of(good, "[\"CPU\",3]"),
       "Categories JSON inválido: invalid type: integer `3`, expected a string at line 1 column 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::Reply reply = zuv.call(c.command, c.args);
    ASSERT_EQ(reply.status, 200U);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
}

// --- Startup programs ----------------------------------------------------------------

TEST(Startup, ListsWithTrustClasses) {
  Machine machine("desktop");
  const fs::path apps = machine.folder() / "apps";
  fs::create_directories(apps / "Folder App");
  for (const char* name : {"OneDrive.exe", "updater.exe", "tray.exe", "spot ify.exe"}) {
    std::ofstream(apps / name) << "x";
  }
  const std::string dir = path_to_utf8(apps);
  const std::string sep = kWindows ? "\\" : "/";
  const std::string run_key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  machine.change([&](winsim::Json& m) {
    auto entry = [](const std::string& name, const std::string& command,
                    const std::string& location) {
      return winsim::Json{{"Name", name}, {"Command", command}, {"Location", location}};
    };
    m["wmi"]["Win32_StartupCommand"] = winsim::Json::array({
        entry("OneDrive", "\"" + dir + sep + "OneDrive.exe\" /background", "HKU\\S-1\\Run"),
        entry("Adobe Updater", dir + sep + "updater.exe -s", run_key),
        entry("Bluetooth Epson Tray", dir + sep + "tray.exe", "Startup"),
        entry("Spotify", "\"" + dir + sep + "spot ify.exe\"", "Startup"),
        entry("SecurityHealth", "%windir%\\system32\\SecurityHealthSystray.exe", run_key),
        entry("Old Tray", "%windir%\\system32\\OldTray.exe", run_key),
        entry("Unset", "%ZUV_TEST_NOT_SET%\\system32\\SecurityHealthSystray.exe", run_key),
        entry("Folder", "\"" + dir + sep + "Folder App\"", "Startup"),
        entry("Adobe Updater Gone", dir + sep + "missing.exe", run_key),
        entry("Nothing", "", "Startup"),
    });
  });
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("list_startup_items");
  ASSERT_TRUE(reply.ok) << reply.error;
  auto items = json::from_value<std::vector<inspect::StartupItem>>(reply.value);
  ASSERT_TRUE(items) << items.error();
  struct Expected {
    std::string id;
    StartupTrust trust;
    bool exists;
  };
  const std::vector<Expected> expected = {
      {"HKU\\S-1\\Run::OneDrive", StartupTrust::kNeverTouch, true},
      {run_key + "::Adobe Updater", StartupTrust::kSafe, true},
      {"Startup::Bluetooth Epson Tray", StartupTrust::kNeverTouch, true},
      {"Startup::Spotify", StartupTrust::kReview, true},
      // Windows' own tray, found once %windir% is expanded.
      {run_key + "::SecurityHealth", StartupTrust::kReview, true},
      {run_key + "::Old Tray", StartupTrust::kOrphan, false},
      {run_key + "::Unset", StartupTrust::kOrphan, false},
      {"Startup::Folder", StartupTrust::kOrphan, false},
      {run_key + "::Adobe Updater Gone", StartupTrust::kOrphan, false},
      {"Startup::Nothing", StartupTrust::kReview, true},
  };
  ASSERT_EQ(items->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ((*items)[i].id, expected[i].id);
    EXPECT_EQ((*items)[i].trust, expected[i].trust);
    EXPECT_EQ((*items)[i].exists_on_disk, expected[i].exists);
    EXPECT_TRUE((*items)[i].enabled);
  }
}

TEST(Startup, NoAnswerGivesAnEmptyList) {
  Machine machine("desktop");
  fs::remove(machine.file());
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("list_startup_items");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(json::write_compact(reply.value), "[]");
}

std::string switch_args(const std::string& id, bool enabled) {
  json::Value args;
  args.set("id", id);
  args.set("enabled", enabled);
  return json::write_compact(args);
}

TEST(Startup, SwitchesThroughStartupApproved) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  const std::string machine_run =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run::SecurityHealth";
  const std::string user_run =
      "HKU\\S-1-5-21\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run::Bob's App";

  test::Reply off = zuv.call("set_startup_item_enabled", switch_args(machine_run, false));
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_EQ(*off.value.as_string(), "SecurityHealth desactivado");
  test::Reply on = zuv.call("set_startup_item_enabled", switch_args(user_run, true));
  ASSERT_TRUE(on.ok) << on.error;
  EXPECT_EQ(*on.value.as_string(), "Bob's App reactivado");
  test::Reply folder =
      zuv.call("set_startup_item_enabled", switch_args("Common Startup Folder::Zoom", false));
  ASSERT_TRUE(folder.ok) << folder.error;

  const winsim::Json m = machine.json();
  const auto& registry = m["registry"];
  const auto twelve = [](int first) {
    std::vector<int> bytes(12, 0);
    bytes[0] = first;
    return winsim::Json(bytes);
  };
  const std::string approved =
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  const auto value_of = [&](const std::string& key, const std::string& name) {
    for (const auto& [k, values] : registry.items()) {
      // Registry keys compare without regard to case, as on Windows.
      if (winsim_lower(k) == winsim_lower(key) && values.contains(name)) return values[name];
    }
    return winsim::Json();
  };
  EXPECT_EQ(value_of("HKLM" + approved + "Run", "SecurityHealth"),
            (winsim::Json{{"type", "Binary"}, {"data", twelve(3)}}));
  EXPECT_EQ(value_of("HKCU" + approved + "Run", "Bob's App"),
            (winsim::Json{{"type", "Binary"}, {"data", twelve(2)}}));
  EXPECT_EQ(value_of("HKCU" + approved + "StartupFolder", "Zoom"),
            (winsim::Json{{"type", "Binary"}, {"data", twelve(3)}}));
}

TEST(Startup, AnEntrySwitchedOffStaysOffAtTheNextLogon) {
  Machine machine("desktop");
  machine.change([](winsim::Json& m) {
    m["wmi"]["Win32_StartupCommand"].push_back(
        winsim::Json{{"Name", "Zoom"},
                     {"Command", "\"C:\\Program Files\\Zoom\\bin\\Zoom.exe\" --autostart"},
                     {"Location", "Common Startup"}});
  });
  test::ZuvProcess zuv;
  const test::Reply listed = zuv.call("list_startup_items");
  ASSERT_TRUE(listed.ok) << listed.error;
  const auto items = *json::from_value<std::vector<inspect::StartupItem>>(listed.value);
  const auto id_of = [&](const std::string& name) {
    for (const auto& item : items) {
      if (item.name == name) return item.id;
    }
    ADD_FAILURE() << "no startup item " << name;
    return std::string();
  };
  const auto started_at_logon = [&] {
    machine.reboot();
    const winsim::Json state = machine.json();
    std::vector<std::string> names;
    for (const auto& entry : state["logon_started"]) names.push_back(entry["name"]);
    return names;
  };
  // The names a fresh listing reports switched off.
  const auto listed_off = [&] {
    const test::Reply again = zuv.call("list_startup_items");
    EXPECT_TRUE(again.ok) << again.error;
    std::vector<std::string> names;
    const auto listed_items = json::from_value<std::vector<inspect::StartupItem>>(again.value);
    EXPECT_TRUE(listed_items) << listed_items.error();
    for (const auto& item : listed_items.value_or(std::vector<inspect::StartupItem>())) {
      if (!item.enabled) names.push_back(item.name);
    }
    return names;
  };
  ASSERT_EQ(started_at_logon(),
            (std::vector<std::string>{"OneDrive", "SecurityHealth", "Steam", "Send to OneNote",
                                      "SunJavaUpdateSched", "Spotify", "Zoom"}));
  EXPECT_EQ(listed_off(), std::vector<std::string>{});

  // This user's startup folder, the all-users folder, and a Run entry.
  for (const std::string name : {"Send to OneNote", "Zoom", "Steam"}) {
    SCOPED_TRACE(name);
    const test::Reply off = zuv.call("set_startup_item_enabled", switch_args(id_of(name), false));
    ASSERT_TRUE(off.ok) << off.error;
    EXPECT_EQ(*off.value.as_string(), name + " desactivado");
  }
  EXPECT_EQ(started_at_logon(), (std::vector<std::string>{"OneDrive", "SecurityHealth",
                                                          "SunJavaUpdateSched", "Spotify"}));
  EXPECT_EQ(listed_off(), (std::vector<std::string>{"Steam", "Send to OneNote", "Zoom"}));

  const test::Reply on =
      zuv.call("set_startup_item_enabled", switch_args(id_of("Send to OneNote"), true));
  ASSERT_TRUE(on.ok) << on.error;
  EXPECT_EQ(started_at_logon(),
            (std::vector<std::string>{"OneDrive", "SecurityHealth", "Send to OneNote",
                                      "SunJavaUpdateSched", "Spotify"}));
  EXPECT_EQ(listed_off(), (std::vector<std::string>{"Steam", "Zoom"}));
}

// A value another program wrote reads back as Explorer reads it: an odd first
// byte is off; an even one, a value that is not binary, or none at all is on.
TEST(Startup, ReadsTheSwitchesItFinds) {
  Machine machine("desktop");
  const std::string approved =
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  machine.change([&](winsim::Json& m) {
    auto& values = m["registry"][approved];
    values["Steam"] = {{"type", "Binary"}, {"data", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    values["OneDrive"] = {{"type", "Binary"}, {"data", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    values["Spotify"] = {{"type", "String"}, {"data", "3"}};
  });
  test::ZuvProcess zuv;
  const test::Reply listed = zuv.call("list_startup_items");
  ASSERT_TRUE(listed.ok) << listed.error;
  std::vector<std::string> off;
  const auto listed_items = json::from_value<std::vector<inspect::StartupItem>>(listed.value);
  EXPECT_TRUE(listed_items) << listed_items.error();
  for (const auto& item : listed_items.value_or(std::vector<inspect::StartupItem>())) {
    if (!item.enabled) off.push_back(item.name);
  }
  EXPECT_EQ(off, std::vector<std::string>{"Steam"});
}

// The demo machine as a newcomer sees it: Windows' own tray and the installed
// programs are found; only the one left behind is an orphan.
TEST(Startup, TheDesktopMachineHasOneOrphan) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  const test::Reply listed = zuv.call("list_startup_items");
  ASSERT_TRUE(listed.ok) << listed.error;
  std::vector<std::pair<std::string, StartupTrust>> classes;
  const auto listed_items = json::from_value<std::vector<inspect::StartupItem>>(listed.value);
  EXPECT_TRUE(listed_items) << listed_items.error();
  for (const auto& item : listed_items.value_or(std::vector<inspect::StartupItem>())) {
    classes.emplace_back(item.name, item.trust);
    EXPECT_EQ(item.exists_on_disk, item.trust != StartupTrust::kOrphan) << item.name;
    EXPECT_TRUE(item.enabled) << item.name;
  }
  EXPECT_EQ(classes, (std::vector<std::pair<std::string, StartupTrust>>{
                         {"OneDrive", StartupTrust::kNeverTouch},
                         {"SecurityHealth", StartupTrust::kReview},
                         {"Steam", StartupTrust::kReview},
                         {"Send to OneNote", StartupTrust::kReview},
                         {"SunJavaUpdateSched", StartupTrust::kSafe},
                         {"Spotify", StartupTrust::kOrphan},
                     }));
}

TEST(Startup, FailedSwitchesAndBadIds) {
  Machine machine("desktop");
  machine.change([](winsim::Json& m) { m["hklm_writable"] = false; });
  test::ZuvProcess zuv;
  struct Case {
    std::string args, error;
  };
  const std::vector<Case> cases = {
      {switch_args("HKLM\\Run::SecurityHealth", false), "No se pudo desactivar 'SecurityHealth'"},
      {switch_args("HKLM\\Run::It's", true), "No se pudo reactivar 'It's'"},
      {switch_args("HKCU:Run:Tray", true), "Id de programa de inicio inválido: HKCU:Run:Tray"},
      {R"({"id":"a::b","enabled":"yes"})",
       "invalid args `enabled` for command `set_startup_item_enabled`: invalid type: string "
       "\"yes\", expected a boolean"},
      {R"({"enabled":true})",
       "invalid args `id` for command `set_startup_item_enabled`: command "
       "set_startup_item_enabled missing required key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::Reply reply = zuv.call("set_startup_item_enabled", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
}

// --- Live metrics and ZuvGuard ----------------------------------------------------------

TEST(LiveMetrics, DesktopMachine) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("get_live_metrics");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(
      json::write_compact(reply.value),
      R"({"governor":"balanced","swappiness":0,"dirty_ratio":0,"dirty_bg":0,"hugepages":"n/a",)"
      R"("mem_free_mb":9216,"mem_total_mb":16322,"load_1":2.0,"load_5":0.0,"nr_requests":0,)"
      R"("cpu_freq_mhz":3801,"cpu_max_mhz":3801,"cpu_temp_celsius":0.0,"cpu_avg_freq_mhz":3801,)"
      R"("cpu_cores":16})");
}

// A program named like a system tool, planted beside zuv and in the folder it
// starts in, as a download folder would hold it: an elevated Windows program
// that let the system search for its tools would run it.
TEST(LiveMetrics, AFailedProbeStillAnswers) {
  Machine machine("desktop");
  fs::remove(machine.file());
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("get_live_metrics");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(json::write_compact(reply.value),
            R"({"governor":"","swappiness":0,"dirty_ratio":0,"dirty_bg":0,"hugepages":"n/a",)"
            R"("mem_free_mb":0,"mem_total_mb":0,"load_1":0.0,"load_5":0.0,"nr_requests":0,)"
            R"("cpu_freq_mhz":0,"cpu_max_mhz":0,"cpu_temp_celsius":0.0,"cpu_avg_freq_mhz":0,)"
            R"("cpu_cores":1})");
}

TEST(ZuvGuard, FixedAnswers) {
  test::ZuvProcess zuv;
  const std::string not_implemented = "ZuvGuard Moderado no está implementado en Windows todavía.";
  const test::Reply stop = zuv.call("zuvguard_stop_moderate");
  ASSERT_TRUE(stop.ok);
  EXPECT_EQ(*stop.value.as_string(), "Sesión Moderado cerrada.");
  const test::Reply start = zuv.call("zuvguard_start_moderate");
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.error, not_implemented);

  struct Case {
    std::string args, error;
  };
  const std::string invalid = "invalid args `operacion` for command `zuvguard_apply_moderate`: ";
  const std::vector<Case> cases = {
      {R"({"operacion":{"tipo":"set_sysctl","clave":"vm.swappiness","valor":"10"}})",
       not_implemented},
      {R"({"operacion":{"tipo":"set_nr_requests","valor":64}})", not_implemented},
      {R"({"operacion":{"tipo":"enable_service","nombre":"SysMain","x":1}})", not_implemented},
      {R"({"operacion":{"tipo":"set_sysctl","clave":"vm.swappiness","valor":10}})",
       invalid + "invalid type: integer `10`, expected a string"},
      {R"({"operacion":{"tipo":"set_nr_requests","valor":-1}})",
       invalid + "invalid value: integer `-1`, expected u32"},
      {R"({"operacion":{"tipo":"set_numa_balancing"}})", invalid + "missing field `activo`"},
      {R"({"operacion":{"clave":"x"}})", invalid + "missing field `tipo`"},
      {R"({"operacion":{"tipo":"set_numa_balancing","tipo":"enable_service","nombre":"x",)"
       R"("activo":true}})",
       invalid + "duplicate field `tipo`"},
      {R"({"operacion":{"tipo":"reboot"}})",
       invalid + "unknown variant `reboot`, expected one of `set_sysctl`, `set_disk_scheduler`, "
                 "`set_hugepages`, `set_numa_balancing`, `set_nr_requests`, `enable_service`, "
                 "`disable_service`"},
      {R"({"operacion":"set_sysctl"})",
       invalid +
           "invalid type: string \"set_sysctl\", expected internally tagged enum ZuvOperation"},
      {"{}", invalid + "command zuvguard_apply_moderate missing required key operacion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const test::Reply reply = zuv.call("zuvguard_apply_moderate", c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
}

TEST(ZuvGuard, ForegroundWithoutAnActiveWindow) {
  // No X server to ask (and no xprop on Windows).
  test::ScopedEnv display("DISPLAY", "127.0.0.1:93");
  test::ZuvProcess zuv;
  const test::Reply reply = zuv.call("zuvguard_foreground_context");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(json::write_compact(reply.value), R"({"app_name":null,"supported":false})");
}

}  // namespace
}  // namespace zuv
