// Script execution and recovery over `zuv --serve`, against winsim machines:
// the elevated runs really change the simulated machine, and later scans see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ai/cache.h"
#include "inspect/system_scan.h"
#include "machine.h"
#include "os.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/lost_opts.h"
#include "safety/rollback_store.h"
#include "safety/script_text.h"
#include "support/scan_system.h"
#include "support/test_env.h"
#include "support/winsim_machine.h"
#include "support/zuv_process.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;
using Args = std::map<std::string, std::string>;

constexpr bool kWindows = ZUV_TEST_WINDOWS_BUILD != 0;
// The program narrows its run folder through the folder's handle. Wine, where
// the Windows build's tests run, keeps no access list, so the narrowing shows
// to winsim only on Linux (the folder's mode).
constexpr bool kAccessListsShown = !kWindows;
constexpr const char* kHighPerformance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
constexpr const char* kInterfaces =
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\"
    "{a2b3c4d5-e6f7-4a8b-9c0d-1e2f3a4b5c6d}";

const std::string kTimedOut5 =
    "El script de optimización tardó demasiado (más de 5 min) y se ha cancelado. Comprueba el "
    "Administrador de tareas por si quedó algún proceso de PowerShell colgado, y vuelve a "
    "intentarlo.";
const std::string kTimedOut40 =
    "El script de optimización tardó demasiado (más de 40 min) y se ha cancelado. Comprueba el "
    "Administrador de tareas por si quedó algún proceso de PowerShell colgado, y vuelve a "
    "intentarlo.";
const std::string kTampered =
    "El script fue modificado después de validarse y antes de ejecutarse con privilegios de "
    "administrador. Por seguridad, Zuv ha abortado sin aplicar ningún cambio. Vuelve a intentar "
    "la optimización.";

using test::Machine;

std::string args(const Args& values) { return json::write_compact(values); }

using test::scan;

// The answer text of a command that answers a text.
std::string text_of(const test::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.error;
  const std::string* text = reply.value.as_string();
  return text != nullptr ? *text : std::string();
}

std::string failure_of(const test::Reply& reply) {
  EXPECT_EQ(reply.status, 200U);
  EXPECT_FALSE(reply.ok);
  return reply.error;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<safety::RollbackInfo> listing(const test::ZuvProcess& zuv) {
  const test::Reply reply = zuv.call("list_rollbacks");
  EXPECT_TRUE(reply.ok) << reply.error;
  auto listed = json::from_value<std::vector<safety::RollbackInfo>>(reply.value);
  EXPECT_TRUE(listed) << listed.error();
  return listed ? *listed : std::vector<safety::RollbackInfo>{};
}

fs::path run_dir(const test::ZuvProcess& zuv) { return zuv.local_dir() / "Zuv" / "run"; }
fs::path rollbacks(const test::ZuvProcess& zuv) { return zuv.app_dir() / "rollbacks"; }

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Waits, within a generous bound, until none of the processes runs.
bool all_ended(const std::vector<std::uint32_t>& pids) {
  return test::eventually(
      [&] { return std::none_of(pids.begin(), pids.end(), winsim::process_running); });
}

TEST(Execute, ChangesTheMachineAndItsRollbackPutsItBack) {
  Machine machine("desktop");
  // Whatever account the environment names, the run folder is granted to the
  // program's own user alone.
  test::ScopedEnv user("USERNAME", "Everyone");
  test::ZuvProcess zuv;
  const inspect::SystemScan before = scan(zuv);
  ASSERT_EQ(before.cpu_governor, "balanced");
  ASSERT_EQ(before.dirty_ratio, 20);

  const std::string script =
      "Aquí tienes el script:\n"
      "```powershell\n"
      "powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c\n"
      "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' "
      "-Name TcpAckFrequency -Value 1 -Type DWord -ErrorAction SilentlyContinue\n"
      "$ifaces = Get-ChildItem "
      "'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces'\n"
      "foreach ($iface in $ifaces) {\n"
      "\tSet-ItemProperty -Path $iface.PSPath -Name 'TCPNoDelay' -Value 1 -Type DWord\n"
      "}\n"
      "sysctl -w vm.swappiness=10 && echo 64 | tee /sys/block/nvme0n1/queue/nr_requests\n"
      "Write-Host '[Zuv] hecho'\n"
      "```\n";
  const std::string output = text_of(zuv.call(
      "execute_script",
      args({{"scriptContent", script}, {"scanJson", inspect::write_system_scan(before)}})));
  EXPECT_NE(output.find("[Zuv] hecho"), std::string::npos) << output;

  // The Windows build reads the power plan through PowerGetActiveScheme,
  // which Wine does not answer; the machine file tells there.
  const inspect::SystemScan after = scan(zuv);
  EXPECT_EQ(machine.json()["active_power_scheme"], kHighPerformance);
  if (!kWindows) {
    EXPECT_EQ(after.cpu_governor, "high-performance");
  }
  EXPECT_EQ(after.dirty_ratio, 5);
  EXPECT_TRUE(machine.json()["registry"][kInterfaces].contains("TCPNoDelay"));

  // Exactly one rollback, written for the state before the change.
  const auto listed = listing(zuv);
  ASSERT_EQ(listed.size(), 1U);
  const std::string name = listed[0].filename;
  EXPECT_EQ(test::read_file(rollbacks(zuv) / name),
            safety::rollback_script_text(listed[0].timestamp, before));
  EXPECT_EQ(names_in(rollbacks(zuv)), std::vector<std::string>{name});

  // The parameters the script set, read from the text as sent.
  auto cache = json::read<ai::OptimizationCache>(test::read_file(zuv.app_dir() / "state.json"));
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(cache->pinned_params, (std::map<std::string, std::string>{{"nvme_nr_requests", "64"},
                                                                      {"vm.swappiness", "10"}}));
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(run_dir(zuv)));
  // The run folder's narrowing as winsim saw it at the prompt.
  const winsim::Json grants = machine.json()["folder_grants"];
  if (kAccessListsShown) {
    ASSERT_EQ(grants.size(), 1U) << grants.dump();
    ASSERT_TRUE(grants.contains(path_to_utf8(run_dir(zuv)))) << grants.dump();
    const std::string grant = grants[path_to_utf8(run_dir(zuv))].get<std::string>();
    EXPECT_TRUE(grant.starts_with("*S-1-")) << grant;
    EXPECT_EQ(grant, "*" + platform::current_user_sid().value_or("?") + ":(OI)(CI)F");
  } else {
    EXPECT_EQ(grants.size(), 0U) << grants.dump();
  }

  const std::string restored = text_of(zuv.call("execute_rollback", args({{"filename", name}})));
  EXPECT_NE(restored.find("[Zuv] Rollback completado"), std::string::npos) << restored;
  const inspect::SystemScan back = scan(zuv);
  EXPECT_EQ(machine.json()["active_power_scheme"], kBalanced);
  EXPECT_EQ(back.cpu_governor, "balanced");
  EXPECT_EQ(back.dirty_ratio, 20);
  EXPECT_FALSE(machine.json()["registry"][kInterfaces].contains("TCPNoDelay"));
  EXPECT_EQ(names_in(rollbacks(zuv)), std::vector<std::string>{name});
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

// The shipped program itself (a CTest entry of its own, it_safety_shipped): on
// Windows it places its run folder from the system's local folder, never from
// the LOCALAPPDATA it was given, and grants that folder to its own user.
TEST(ShippedProgram, KeepsItsRunFolderInTheSystemsLocalFolder) {
  Machine machine("desktop");
  test::ZuvProcess zuv(ZUV_TEST_ZUV_EXE);
  ASSERT_EQ(zuv.folders_from_system(), kWindows);
  const std::string script = "```powershell\nWrite-Host '[Zuv] hecho'\n```\n";
  const std::string output = text_of(zuv.call(
      "execute_script",
      args({{"scriptContent", script}, {"scanJson", inspect::write_system_scan(scan(zuv))}})));
  EXPECT_NE(output.find("[Zuv] hecho"), std::string::npos) << output;
  // The folder the program narrowed is the system's (the variable's on Linux).
  const fs::path run = run_dir(zuv);
  EXPECT_TRUE(fs::is_directory(run));
  EXPECT_EQ(names_in(run), std::vector<std::string>{});
  EXPECT_EQ(fs::exists(zuv.home() / "local" / "Zuv"), !kWindows);
  const winsim::Json grants = machine.json()["folder_grants"];
  if (kAccessListsShown) {
    ASSERT_TRUE(grants.contains(path_to_utf8(run))) << grants.dump();
    EXPECT_EQ(grants[path_to_utf8(run)].get<std::string>(),
              "*" + platform::current_user_sid().value_or("?") + ":(OI)(CI)F");
  }
}

TEST(Execute, AnUnreadableCacheIsKeptBesideItBeforeTheRunsPinsReplaceIt) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  // A cache that would read but for its byte-order mark: read, its pin would
  // stay beside the new one.
  ai::OptimizationCache old;
  old.hit_count = 7;
  old.pinned_params["zz.kept"] = "1";
  const std::string planted = "\xEF\xBB\xBF" + json::write_pretty(old);
  write(zuv.app_dir() / "state.json", planted);
  const std::string output = text_of(
      zuv.call("execute_script",
               args({{"scriptContent", "sysctl -w vm.swappiness=10\nWrite-Host '[Zuv] hecho'"},
                     {"scanJson", inspect::write_system_scan(scan(zuv))}})));
  EXPECT_NE(output.find("[Zuv] hecho"), std::string::npos) << output;
  EXPECT_EQ(test::read_file(zuv.app_dir() / "state.json.unreadable"), planted);
  auto cache = json::read<ai::OptimizationCache>(test::read_file(zuv.app_dir() / "state.json"));
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(cache->pinned_params, (std::map<std::string, std::string>{{"vm.swappiness", "10"}}));
}

TEST(Execute, DeclinedElevationIsAuthenticationCancelled) {
  Machine machine("desktop");
  machine.set_elevation("decline");
  test::ZuvProcess zuv;
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  EXPECT_EQ(failure_of(zuv.call("execute_script", args({{"scriptContent", "Write-Host hola"},
                                                        {"scanJson", scan_json}}))),
            "Autenticación cancelada.");
  EXPECT_EQ(failure_of(zuv.call("execute_maintenance_script",
                                args({{"scriptContent", "Optimize-Volume -DriveLetter C"}}))),
            "Autenticación cancelada.");
  EXPECT_EQ(machine.elevations().size(), 2U);
  // The rollback stays whatever the run's end; the run's own files do not.
  EXPECT_EQ(names_in(rollbacks(zuv)).size(), 1U);
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

TEST(Execute, TamperedScriptIsRefusedAndNothingApplied) {
  Machine machine("desktop");
  machine.set_elevation("tamper");
  test::ZuvProcess zuv;
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  const winsim::Json untouched = machine.settings();
  EXPECT_EQ(failure_of(zuv.call(
                "execute_script",
                args({{"scriptContent", std::string("powercfg /setactive ") + kHighPerformance},
                      {"scanJson", scan_json}}))),
            kTampered);
  EXPECT_EQ(machine.settings(), untouched);
  EXPECT_EQ(machine.elevations().size(), 1U);
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

TEST(Execute, OverdueRunsAreEndedWithTheLimitsMinutes) {
  Machine machine("desktop");
  machine.set_elevation("hang");
  // Each launcher must reach its prompt, and so be counted below, before the
  // program gives up on it; on a loaded two-core machine under the sanitizers
  // that once took longer than a second and a half, and two of them start
  // side by side below.
  test::ScopedEnv short_wait("ZUV_TEST_ELEVATION_WAIT_MS", "10000");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  EXPECT_EQ(failure_of(zuv.call("execute_script", args({{"scriptContent", "Write-Host hola"},
                                                        {"scanJson", scan_json}}))),
            kTimedOut5);
  // The maintenance run and the rollback of the run above overrun side by
  // side, each with its own launcher and its own limit's text.
  const std::string stored = names_in(rollbacks(zuv)).at(0);
  test::Reply maintenance;
  std::thread beside([&] {
    maintenance = zuv.call("execute_maintenance_script",
                           args({{"scriptContent", "Optimize-Volume -DriveLetter C"}}));
  });
  const test::Reply rollback = zuv.call("execute_rollback", args({{"filename", stored}}));
  beside.join();
  EXPECT_EQ(failure_of(maintenance), kTimedOut40);
  EXPECT_EQ(failure_of(rollback), kTimedOut5);

  std::vector<std::uint32_t> launchers;
  for (const auto& prompt : machine.elevations()) launchers.push_back(prompt["pid"]);
  EXPECT_EQ(launchers.size(), 3U);
  EXPECT_TRUE(all_ended(launchers));
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

// A stand-in that notes every start, planted under each system tool's name
// beside the program and in the folder it was started in. Every tool the
// program runs (the elevated run with its folder rights and hash, ending an
// overdue run, the restart and its cancelling, live metrics) is the machine's
// own; a planted copy never starts.
TEST(Execute, PlantedToolsBesideTheProgramOrInItsFolderNeverRun) {
  Machine machine("desktop");
  test::TempDir here;
  const fs::path started_log = here.path() / "planted.log";
  test::ScopedEnv log("FAKE_SHUTDOWN_LOG", path_to_utf8(started_log));
  const std::string exe = kWindows ? ".exe" : "";
  std::vector<fs::path> planted;
  struct Unplant {
    std::vector<fs::path>& files;
    ~Unplant() {
      std::error_code ignored;
      for (const fs::path& file : files) fs::remove(file, ignored);
    }
  } unplant{planted};
  for (const char* tool :
       {"powershell", "powercfg", "certutil", "icacls", "shutdown", "taskkill"}) {
    for (const fs::path& folder : {fs::path(ZUV_EXE_DIR), here.path()}) {
      planted.push_back(folder / (tool + exe));
      // A copy that an interrupted run left behind goes first: the Windows
      // build's copy_file does not replace a file under Wine, whatever it is
      // told.
      fs::remove(planted.back());
      fs::copy_file(fs::path(ZUV_TEST_FAKE_TOOLS_DIR) / ("shutdown" + exe), planted.back());
    }
  }

  test::ScopedCurrentDir in_here(here.path());
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);  // starts in the current folder
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  const std::string output = text_of(
      zuv.call("execute_script",
               args({{"scriptContent", "Write-Host '[Zuv] hecho'"}, {"scanJson", scan_json}})));
  EXPECT_NE(output.find("[Zuv] hecho"), std::string::npos) << output;
  {
    // Only the run that hangs waits the short time: the one above may take
    // as long as a loaded machine needs.
    test::ScopedEnv short_wait("ZUV_TEST_ELEVATION_WAIT_MS", "1500");
    test::ZuvProcess hurried(ZUV_TEST_SEAMS_EXE);
    machine.set_elevation("hang");
    EXPECT_EQ(failure_of(hurried.call("execute_script", args({{"scriptContent", "Write-Host hola"},
                                                              {"scanJson", scan_json}}))),
              kTimedOut5);
    std::vector<std::uint32_t> launchers;
    for (const auto& prompt : machine.elevations()) launchers.push_back(prompt["pid"]);
    EXPECT_TRUE(all_ended(launchers));
  }
  EXPECT_TRUE(zuv.call("reboot_system").ok);
  EXPECT_TRUE(zuv.call("cancel_reboot").ok);
  const test::Reply metrics = zuv.call("get_live_metrics");
  ASSERT_TRUE(metrics.ok) << metrics.error;
  EXPECT_NE(json::write_compact(metrics.value).find(R"("mem_total_mb":16322,)"), std::string::npos);

  EXPECT_FALSE(fs::exists(started_log)) << test::read_file(started_log);
}

TEST(Execute, RunsStartedInOneSecondKeepTheirOwnFiles) {
  Machine machine("desktop");
  test::ScopedEnv stopped("ZUV_TEST_FIXED_UNIX_SECS", "1714557600");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const inspect::SystemScan before = scan(zuv);
  const std::string scan_json = inspect::write_system_scan(before);
  std::string first;
  std::string second;
  std::thread a([&] {
    first = text_of(zuv.call(
        "execute_script", args({{"scriptContent", "Write-Host 'uno'"}, {"scanJson", scan_json}})));
  });
  std::thread b([&] {
    second = text_of(zuv.call(
        "execute_script", args({{"scriptContent", "Write-Host 'dos'"}, {"scanJson", scan_json}})));
  });
  a.join();
  b.join();
  // The stored rollback's name keeps the seconds alone: both runs wrote the
  // same one, and it is whole.
  const std::string stored = "rollback_1714557600.ps1";
  EXPECT_EQ(names_in(rollbacks(zuv)), std::vector<std::string>{stored});
  EXPECT_EQ(test::read_file(rollbacks(zuv) / stored),
            safety::rollback_script_text(1714557600, before));
  EXPECT_NE(first.find("uno"), std::string::npos) << first;
  EXPECT_EQ(first.find("dos"), std::string::npos) << first;
  EXPECT_NE(second.find("dos"), std::string::npos) << second;
  EXPECT_EQ(second.find("uno"), std::string::npos) << second;
  const winsim::Json prompts = machine.elevations();
  ASSERT_EQ(prompts.size(), 2U);
  const std::string one = prompts[0]["wrapper"];
  const std::string two = prompts[1]["wrapper"];
  EXPECT_NE(one, two);
  EXPECT_NE(one.find("zuv_1714557600_"), std::string::npos) << one;
  EXPECT_NE(two.find("zuv_1714557600_"), std::string::npos) << two;
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

TEST(Execute, PolicyRefusalsWriteNothing) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  const std::string edited = "rollback_1714557600.ps1";
  write(rollbacks(zuv) / edited, "Write-Host 'x'\nschtasks /create /tn Zuv /tr calc.exe\n");

  EXPECT_EQ(
      failure_of(zuv.call(
          "execute_script",
          args({{"scriptContent", "```powershell\nWrite-Host a\nFormat-Volume -DriveLetter D\n```"},
                {"scanJson", scan_json}}))),
      "Script bloqueado por política:\n[DISK_FORMAT] línea 2: formateo de disco está "
      "prohibido");
  EXPECT_EQ(failure_of(zuv.call(
                "execute_maintenance_script",
                args({{"scriptContent",
                       "```\nOptimize-Volume -DriveLetter C -ReTrim\nvssadmin delete shadows "
                       "/all\ncipher /w:C\n```"}}))),
            "Script bloqueado por política:\n[BACKUP_IMMUTABLE] línea 2: borrar copias de "
            "seguridad/shadow copies está prohibido\n[SECURE_WIPE] línea 3: borrado seguro "
            "irreversible está prohibido");
  EXPECT_EQ(failure_of(zuv.call("execute_rollback", args({{"filename", edited}}))),
            "Rollback bloqueado por política:\n[PERSISTENCE_TASK] línea 2: crear tareas "
            "programadas está prohibido");

  EXPECT_EQ(names_in(rollbacks(zuv)), std::vector<std::string>{edited});
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
  EXPECT_TRUE(machine.elevations().empty());
}

TEST(Execute, KeepsTheTenNewestRollbacksAndLeavesOtherFilesAlone) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  for (int secs = 100; secs <= 110; ++secs) {
    write(rollbacks(zuv) / ("rollback_" + std::to_string(secs) + ".ps1"), "Write-Host 'x'\n");
  }
  write(rollbacks(zuv) / "notes.txt", "mine\n");
  write(rollbacks(zuv) / "rollback_old.ps1", "Write-Host 'old'\n");
  const std::string scan_json = inspect::write_system_scan(scan(zuv));
  (void)text_of(zuv.call("execute_script",
                         args({{"scriptContent", "Write-Host hola"}, {"scanJson", scan_json}})));
  std::vector<std::string> expected = {"notes.txt", "rollback_old.ps1"};
  for (int secs = 102; secs <= 110; ++secs) {
    expected.push_back("rollback_" + std::to_string(secs) + ".ps1");
  }
  const auto listed = listing(zuv);
  ASSERT_EQ(listed.size(), 10U);
  expected.push_back(listed[0].filename);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(rollbacks(zuv)), expected);
}

TEST(Execute, TheRunsOwnRollbackIsKeptWhenTheOthersAreDatedLater) {
  Machine machine("desktop");
  test::ScopedEnv now("ZUV_TEST_FIXED_UNIX_SECS", "1714557600");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  // Ten rollbacks of a clock that once ran ahead: every one sorts after the new one.
  std::vector<std::string> future;
  for (int i = 0; i < 10; ++i) {
    future.push_back("rollback_" + std::to_string(4000000000 + i) + ".ps1");
    write(rollbacks(zuv) / future.back(), "Write-Host 'x'\n");
  }
  const inspect::SystemScan before = scan(zuv);
  const std::string output =
      text_of(zuv.call("execute_script", args({{"scriptContent", "Write-Host 'hecho'"},
                                               {"scanJson", inspect::write_system_scan(before)}})));
  EXPECT_NE(output.find("hecho"), std::string::npos) << output;
  const std::string own = "rollback_1714557600.ps1";
  EXPECT_EQ(test::read_file(rollbacks(zuv) / own),
            safety::rollback_script_text(1714557600, before));
  // The oldest of the others made room.
  std::vector<std::string> expected(future.begin() + 1, future.end());
  expected.push_back(own);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(rollbacks(zuv)), expected);
}

TEST(Rollback, OneLargerThanTheStateFilesLimitIsRefusedUnread) {
  Machine machine("desktop");
  // Were it run, the prompt would be declined at once: the test ends either way.
  machine.set_elevation("decline");
  test::ZuvProcess zuv;
  const std::string name = "rollback_1714557600.ps1";
  write(rollbacks(zuv) / name, "Write-Host 'grande'\n");
  // Sparse: the size alone must refuse it, long before it could be read.
  fs::resize_file(rollbacks(zuv) / name, 16 * 1024 * 1024 + 1);
  EXPECT_EQ(failure_of(zuv.call("execute_rollback", args({{"filename", name}}))),
            "No se pudo leer rollback: file too large");
  EXPECT_TRUE(machine.elevations().empty());
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

TEST(Rollback, NamesAreCheckedBeforeAnyFileIsTouched) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  // Files the refused names would reach if they were used as paths.
  write(zuv.app_dir() / "x", "Write-Host 'fuera'\n");
  write(rollbacks(zuv) / "rollback_1.PS1", "Write-Host 'mayúsculas'\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../x", "Nombre de rollback inválido."},
      {"a\\b", "Nombre de rollback inválido."},
      {"C:x", "Nombre de rollback inválido."},
      {"rollback 1.ps1", "Nombre de rollback inválido."},
      {"rollback_1.ps1\n", "Nombre de rollback inválido."},
      {"rollback_1.PS1", "Archivo de rollback inválido."},
      {"", "Archivo de rollback inválido."},
      {"rollback_9.ps1", "Rollback no encontrado: rollback_9.ps1"},
      {"rollback_ñ.ps1", "Rollback no encontrado: rollback_ñ.ps1"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure_of(zuv.call("execute_rollback", args({{"filename", name}}))), expected);
  }
  EXPECT_TRUE(machine.elevations().empty());
  EXPECT_EQ(names_in(run_dir(zuv)), std::vector<std::string>{});
}

TEST(PostReboot, LostSettingsAreFoundAndPutBack) {
  Machine machine("desktop");
  test::ZuvProcess zuv;
  auto check = [&](const inspect::SystemScan& s) {
    const test::Reply reply =
        zuv.call("check_post_reboot", args({{"scanJson", inspect::write_system_scan(s)}}));
    EXPECT_TRUE(reply.ok) << reply.error;
    auto lost = json::from_value<std::vector<safety::LostOpt>>(reply.value);
    EXPECT_TRUE(lost) << lost.error();
    return lost ? *lost : std::vector<safety::LostOpt>{};
  };
  const inspect::SystemScan before = scan(zuv);
  EXPECT_TRUE(check(before).empty());  // nothing recorded yet
  EXPECT_TRUE(*zuv.call("check_post_reboot", args({{"scanJson", "{}"}})).value.as_array() ==
              std::vector<json::Value>{});

  (void)text_of(zuv.call(
      "execute_script",
      args({{"scriptContent",
             "Set-ItemProperty -Path 'HKCU:\\System\\GameConfigStore' -Name GameDVR_Enabled "
             "-Value 0 -Type DWord\nStop-Service -Name SysMain -Force\nSet-Service -Name SysMain "
             "-StartupType Disabled\npowercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c\n"
             "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows "
             "NT\\CurrentVersion\\Multimedia\\SystemProfile' -Name NetworkThrottlingIndex "
             "-Value 0xffffffff -Type DWord"},
            {"scanJson", inspect::write_system_scan(before)}})));
  const inspect::SystemScan applied = scan(zuv);
  ASSERT_FALSE(applied.gamedvr_enabled);
  ASSERT_FALSE(applied.sysmain_running);
  // PowerShell prints this DWORD as -1; it is the tuned value all the same,
  // so the restart below must not list it as lost.
  ASSERT_EQ(before.network_throttling, "default");
  ASSERT_EQ(applied.network_throttling, "unlimited");
  ASSERT_TRUE(
      zuv.call("save_applied_state", args({{"scanJson", inspect::write_system_scan(applied)}})).ok);
  EXPECT_TRUE(check(applied).empty());

  machine.reboot();
  const std::vector<safety::LostOpt> lost = check(scan(zuv));
  EXPECT_EQ(lost, (std::vector<safety::LostOpt>{
                      {"gamedvr_enabled", "Game DVR", "false", "true"},
                      {"sysmain_running", "SysMain (Superfetch)", "false", "true"}}));

  const std::string output =
      text_of(zuv.call("reapply_lost_opts", args({{"lostJson", json::write_compact(lost)}})));
  EXPECT_NE(output.find("[Zuv] Listo."), std::string::npos) << output;
  EXPECT_TRUE(check(scan(zuv)).empty());
  EXPECT_EQ(machine.json()["active_power_scheme"], kHighPerformance);

  EXPECT_EQ(text_of(zuv.call("reapply_lost_opts", args({{"lostJson", "[]"}}))),
            "No hay optimizaciones que reaplicar.");
  EXPECT_TRUE(failure_of(zuv.call("reapply_lost_opts", args({{"lostJson", "{}"}})))
                  .starts_with("LostOpt JSON inválido: "));
}

}  // namespace
}  // namespace zuv
