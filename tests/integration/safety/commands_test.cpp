// The safety commands driven the way the page drives them: over the loopback
// bridge of a running `zuv --serve`, against the files of its own
// application folder and the stand-ins of the system's tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/post_reboot.h"
#include "support/doctor_cases.h"
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

std::string failed(const std::string& text) { return "error: " + text; }

// `text` as a JSON string.
std::string json_string(std::string_view text) { return json::write_compact(json::Value(text)); }

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SafetyCommands : public ::testing::Test {
 protected:
  [[nodiscard]] std::string answer(const std::string& command,
                                   const std::string& args = "{}") const {
    return answered(zuv_.call(command, args));
  }

  ZuvProcess zuv_;
};

// --- arguments ----------------------------------------------------------------

TEST_F(SafetyCommands, UnreadableArgumentsAnswerTheShellsTextAndChangeNothing) {
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"save_applied_state", "{}",
       "invalid args `scanJson` for command `save_applied_state`: command save_applied_state "
       "missing required key scanJson"},
      {"save_applied_state", R"({"scanJson":1})",
       "invalid args `scanJson` for command `save_applied_state`: invalid type: integer `1`, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(answer(c.command, c.args), failed(c.error));
  }
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "applied_state.json"));
}

// --- applied state ------------------------------------------------------------

// A whole scan as the page hands it back, with the queue depth given.
std::string applied_scan_json(std::string_view queue_depth) {
  return R"({"cpu_governor":"high-performance","cpu_cores":8,"swappiness":50,"dirty_ratio":5,)"
         R"("dirty_background_ratio":10,"disk_scheduler":"Samsung SSD 980","audio_server":"WASAPI",)"
         R"("hugepages":"always","numa_balancing":"0","mem_total_mb":16384,)"
         R"("mem_available_mb":8192,"load_avg":"12%","nvme_queue_depth":)" +
         json_string(queue_depth) +
         R"(,"irqbalance_active":false,"on_battery":false,"cpu_min_freq_mhz":800,)"
         R"("cpu_max_freq_mhz":4200,"cpu_model":"AMD Ryzen 7 5800X",)"
         R"("gpu_model":"NVIDIA GeForce RTX 3070","distro_id":"windows",)"
         R"("distro_version":"10.0.19045","kernel_version":"19045","cpu_temp_celsius":45.5,)"
         R"("visual_effects":"performance","network_throttling":"unlimited",)"
         R"("gpu_hw_scheduling":"on","menu_show_delay":200,"hpet_disabled":true,)"
         R"("gamedvr_enabled":false,"sysmain_running":true,"telemetry_level":1,)"
         R"("boot_time_seconds":21.5,"slowest_boot_service":"WSearch"})";
}

TEST_F(SafetyCommands, AppliedStateRecordsTheScanWithTheQueueDepthAsNrRequests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"32", "32"}, {"+32", "32"}, {"32 ", "64"}, {"", "64"}};
  const fs::path file = zuv_.app_dir() / "applied_state.json";
  for (const auto& [depth, nr_requests] : cases) {
    SCOPED_TRACE("nvme_queue_depth \"" + depth + "\"");
    ASSERT_EQ(answer("save_applied_state",
                     R"({"scanJson":)" + json_string(applied_scan_json(depth)) + "}"),
              "null");
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("{\n  \"timestamp\": ")) << text;
    auto state = json::parse_value(text);
    ASSERT_TRUE(state) << state.error();
    ASSERT_NE(state->as_object(), nullptr);
    json::Value::Object members = *state->as_object();
    ASSERT_FALSE(members.empty());
    // The time of saving is the clock's; everything after it is the scan's.
    EXPECT_EQ(members.front().first, "timestamp");
    EXPECT_NE(members.front().second.as_number(), nullptr);
    members.erase(members.begin());
    EXPECT_EQ(json::write_compact(json::Value(members)),
              R"({"cpu_governor":"high-performance","swappiness":50,"dirty_ratio":5,)"
              R"("dirty_background_ratio":10,"hugepages":"always","numa_balancing":"0",)"
              R"("nr_requests":)" +
                  nr_requests +
                  R"(,"visual_effects":"performance","network_throttling":"unlimited",)"
                  R"("gpu_hw_scheduling":"on","menu_show_delay":200,"hpet_disabled":true,)"
                  R"("gamedvr_enabled":false,"sysmain_running":true,"telemetry_level":1})");
  }
}

TEST_F(SafetyCommands, AnUnreadableScanWritesNothing) {
  EXPECT_EQ(answer("save_applied_state", R"({"scanJson":"{}"})"),
            failed("Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"));
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "applied_state.json"));
}

// --- the transaction report ---------------------------------------------------

TEST_F(SafetyCommands, DoctorReportsTheLastTransactionInTheList) {
  const fs::path file = zuv_.app_dir() / "journal.json";
  for (const DoctorCase& c : doctor_cases()) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(file, ec);
    if (c.journal) test::write_file(file, *c.journal);
    EXPECT_EQ(answer("run_doctor"), c.report);
  }
}

// --- rollbacks ----------------------------------------------------------------

TEST_F(SafetyCommands, ListsTheStoredRollbacksNewestFirst) {
  EXPECT_EQ(answer("list_rollbacks"), "[]");
  // Only "rollback_", an unsigned number (one "+" allowed), ".ps1" is listed.
  for (const char* name :
       {"rollback_60.ps1", "rollback_+42.ps1", "rollback_.ps1", "rollback_abc.ps1",
        "rollback_-5.ps1", "rollback_1714557600.ps1", "rollback_7.txt", "notes.txt"}) {
    test::write_file(zuv_.app_dir() / "rollbacks" / name, "# rollback\n");
  }
  EXPECT_EQ(answer("list_rollbacks"),
            R"([{"filename":"rollback_1714557600.ps1","timestamp":1714557600,)"
            R"("date_human":"2024-05-01 10:00"},)"
            R"({"filename":"rollback_60.ps1","timestamp":60,"date_human":"1970-01-01 00:01"},)"
            R"({"filename":"rollback_+42.ps1","timestamp":42,"date_human":"1970-01-01 00:00"}])");
}

// --- reboot scheduling --------------------------------------------------------

// The program runs the stand-ins of shutdown and PowerShell from the folder
// ZUV_WINDOWS_TOOLS names: the Linux build reads it itself; the Windows build
// starts the system folder's tools, which in the tests' Wine prefix forward
// there.
class Reboot : public ::testing::Test {
 protected:
  // The stand-ins' logs for one started program.
  struct Logs {
    TempDir dir;
    fs::path powershell = dir.path() / "powershell.log";
    fs::path shutdown = dir.path() / "shutdown.log";
    ScopedEnv powershell_env{"FAKE_POWERSHELL_LOG", platform::path_to_utf8(powershell)};
    ScopedEnv shutdown_env{"FAKE_SHUTDOWN_LOG", platform::path_to_utf8(shutdown)};
  };

  // Checks that the script sets the start entry to the program that ran it,
  // however the system spells the program's path.
  static void expect_sets_entry_to(const ZuvProcess& zuv, const std::string& script) {
    const std::string blank = safety::runonce_set_command("");
    const std::size_t at = blank.find("'\"\"'");
    ASSERT_NE(at, std::string::npos) << blank;
    const std::string head = blank.substr(0, at + 2);
    const std::string tail = blank.substr(at + 2);
    ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    const std::string exe = script.substr(head.size(), script.size() - head.size() - tail.size());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(exe), fs::path(zuv.exe()), ec)) << exe;
  }

  ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
};

TEST_F(Reboot, RunsShutdownWithTheExactArgumentsAndReportsItsFailure) {
  struct Case {
    const char* what;
    const char* command;
    std::optional<std::string> exit_code;
    std::optional<std::string> error_output;
    std::string answer;
    std::string shutdown;
  };
  const std::string restart = "</r></t><60></c><Zuv: reiniciando para aplicar optimizaciones>";
  const std::vector<Case> cases = {
      {"restart", "reboot_system", std::nullopt, std::nullopt, "null", restart},
      {"restart refused", "reboot_system", "1190", "  Ya hay un apagado programado. (1190)\r\n",
       failed("No se pudo programar el reinicio: Ya hay un apagado programado. (1190)"), restart},
      {"abort", "cancel_reboot", std::nullopt, std::nullopt, "null", "</a>"},
      {"nothing to abort", "cancel_reboot", "1116", "\tNo hay ningún apagado en curso.\n",
       failed("No se pudo cancelar el reinicio: No hay ningún apagado en curso."), "</a>"},
      {"nothing to abort, silently", "cancel_reboot", "1116", std::nullopt,
       failed("No se pudo cancelar el reinicio: "), "</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logs logs;
    ScopedEnv code("FAKE_SHUTDOWN_EXIT", c.exit_code);
    ScopedEnv text("FAKE_SHUTDOWN_STDERR", c.error_output);
    ZuvProcess zuv;
    EXPECT_EQ(answered(zuv.call(c.command)), c.answer);
    EXPECT_EQ(lines_of(logs.shutdown), std::vector<std::string>{c.shutdown});
    // The start entry is set before the restart is asked for and stays when
    // the tool fails; cancelling removes it whatever the tool answers.
    const std::vector<std::string> scripts = lines_of(logs.powershell);
    ASSERT_EQ(scripts.size(), 1U);
    if (std::string(c.command) == "reboot_system") {
      expect_sets_entry_to(zuv, scripts.front());
    } else {
      EXPECT_EQ(scripts.front(), safety::runonce_remove_command());
    }
  }
}

TEST_F(Reboot, AMissingToolIsReported) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the system folder always holds a shutdown";
  TempDir empty;
  ScopedEnv no_tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(empty.path()));
  ZuvProcess zuv;
  EXPECT_EQ(answered(zuv.call("reboot_system")),
            failed("No se pudo programar el reinicio: No such file or directory"));
  EXPECT_EQ(answered(zuv.call("cancel_reboot")),
            failed("No se pudo cancelar el reinicio: No such file or directory"));
}

}  // namespace
}  // namespace zuv::test
