/*
 * Tests app commands through test::call, which takes a command name and JSON arguments and returns
 * either the JSON answer or an error. The groups cover the doctor report, saving the applied state
 * from a scan, listing rollback scripts, and scheduling or cancelling a reboot. For the reboot
 * tests, environment variables point the commands at a fake tools folder and at log files, and the
 * tests read those logs back to see what was run and in what order.
 */
#include "safety/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "inspect/system_scan.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/applied_state.h"
#include "safety/journal.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "support/app_folder_test.h"
#include "support/command_call.h"
#include "support/doctor_cases.h"
#include "support/fixed_clock.h"
#include "support/sample_scan.h"
#include "support/test_env.h"

namespace zuv::safety {
namespace {

namespace fs = std::filesystem;
using test::call;

using Commands = test::AppFolderTest;

// --- run_doctor -------------------------------------------------------------

TEST_F(Commands, DoctorReportsTheLastTransactionByPosition) {
  // Each doctor case starts with either no journal or its own journal text, so no case sees
  // another's journal; removing with an error code makes a missing journal harmless.
  for (const test::DoctorCase& c : test::doctor_cases()) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(safety::journal_file().path(), ec);
    if (c.journal) test::write_file(safety::journal_file().path(), *c.journal);
    EXPECT_EQ(call("run_doctor"), c.report);
  }
}

// --- applied state ----------------------------------------------------------

inspect::SystemScan scan_with_queue_depth(std::string depth) {
  // Fixed values for a few fields make the saved state predictable; callers vary only the queue
  // depth text.
  inspect::SystemScan scan = test::sample_scan();
  scan.hugepages = "always";
  scan.menu_show_delay = 200;
  scan.telemetry_level = 1;
  scan.nvme_queue_depth = std::move(depth);
  return scan;
}

std::string applied_args(const inspect::SystemScan& scan) {
  return R"({"scanJson":)" + json::write_compact(inspect::write_system_scan(scan)) + "}";
}

TEST_F(Commands, AppliedStateRecordsTheScansSettings) {
  // With the clock pinned, the timestamp field is known in advance: 1714557600 is written as is.
  auto fixed = test::FixedClock::at_unix_secs(1714557600);
  platform::ScopedClock clock(fixed);
  ASSERT_EQ(call("save_applied_state", applied_args(scan_with_queue_depth("32"))), "null");
  // The file is pretty-printed with two-space indents and fields in this fixed order; nr_requests
  // is 32 because the queue depth text is "32".
  EXPECT_EQ(test::read_file(safety::applied_state_file().path()),
            "{\n"
            "  \"timestamp\": 1714557600,\n"
            "  \"cpu_governor\": \"high-performance\",\n"
            "  \"swappiness\": 50,\n"
            "  \"dirty_ratio\": 5,\n"
            "  \"dirty_background_ratio\": 10,\n"
            "  \"hugepages\": \"always\",\n"
            "  \"numa_balancing\": \"0\",\n"
            "  \"nr_requests\": 32,\n"
            "  \"visual_effects\": \"performance\",\n"
            "  \"network_throttling\": \"unlimited\",\n"
            "  \"gpu_hw_scheduling\": \"on\",\n"
            "  \"menu_show_delay\": 200,\n"
            "  \"hpet_disabled\": true,\n"
            "  \"gamedvr_enabled\": false,\n"
            "  \"sysmain_running\": true,\n"
            "  \"telemetry_level\": 1\n"
            "}");
}

TEST_F(Commands, QueueDepthTextBecomesNrRequests) {
  // Only decimal digits, with at most one leading '+', whose value fits in 32 bits are taken.
  // Anything else falls back to 64: blanks, empty text, a lone sign, a minus, hex, or 4294967296,
  // which is one past the 32-bit maximum. "0" is kept as 0 and is not treated as missing.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"32", 32},
      {"+32", 32},
      {"0032", 32},
      {"4294967295", 4294967295U},
      {"32 ", 64},
      {" 32", 64},
      {"", 64},
      {"+", 64},
      {"-1", 64},
      {"4294967296", 64},
      {"3\xEF\xBC\x92", 64},
      {"0x20", 64},
      {"++32", 64},
      {"64", 64},
      {"0", 0},
  };
  for (const auto& [depth, expected] : cases) {
    SCOPED_TRACE(depth);
    // Each row overwrites the previous row's file, and the value is read back through the state
    // file's own reader.
    ASSERT_EQ(call("save_applied_state", applied_args(scan_with_queue_depth(depth))), "null");
    auto state = safety::applied_state_file().read();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->nr_requests, expected);
  }
}

TEST_F(Commands, UnreadableScanWritesNothing) {
  // A previous file is planted so the test can show that a refused scan leaves it as it was.
  test::write_file(safety::applied_state_file().path(), "previous");
  // The parser's error, with its line and column, follows the fixed prefix.
  EXPECT_EQ(call("save_applied_state", R"({"scanJson":"{}"})"),
            error("Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"));
  EXPECT_EQ(call("save_applied_state", R"({"scanJson":"[1]"})"),
            error("Scan JSON inválido: invalid type: integer `1`, expected a string at line 1 "
                  "column 2"));
  EXPECT_EQ(test::read_file(safety::applied_state_file().path()), "previous");
}

TEST_F(Commands, AppliedStateAnswersTheSystemsTextWhenItCannotWrite) {
  // A file standing where the app folder should be makes the write fail; the answer must then be
  // the system's error text, not the scan-parsing message.
  test::write_file(folder_.app_folder(), "a file where the folder should be");
  auto answer = call("save_applied_state", applied_args(scan_with_queue_depth("32")));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(answer.error().find("Scan JSON"), std::string::npos);
}

TEST_F(Commands, AnAppliedStateTheReaderWouldRefuseIsNotWritten) {
  ASSERT_EQ(call("save_applied_state", applied_args(scan_with_queue_depth("32"))), "null");
  const std::string before = test::read_file(safety::applied_state_file().path());
  inspect::SystemScan huge = scan_with_queue_depth("32");
  // A governor name of 17 MiB pushes the file past the 16777216-byte limit, so the write is
  // refused and the file from the first call stays byte for byte.
  huge.cpu_governor = std::string(17 * 1024 * 1024, 'g');
  EXPECT_EQ(call("save_applied_state", applied_args(huge)),
            error("the file would be larger than 16777216 bytes"));
  EXPECT_EQ(test::read_file(safety::applied_state_file().path()), before);
}

// --- rollbacks ----------------------------------------------------------------

TEST_F(Commands, ListsRollbacksNewestFirst) {
  EXPECT_EQ(call("list_rollbacks"), "[]");
  // Only names of the form rollback_<number>.ps1 are listed. A leading '+' is accepted, so
  // rollback_+42.ps1 gives 42, but "-5", an empty number, letters and readme.txt are skipped.
  for (const char* name :
       {"rollback_60.ps1", "rollback_+42.ps1", "rollback_.ps1", "rollback_abc.ps1",
        "rollback_-5.ps1", "rollback_1714557600.ps1", "readme.txt"}) {
    test::write_file(safety::rollbacks_dir() / name, "#");
  }
  // Newest first by timestamp; date_human drops the seconds, so 42 seconds still shows minute
  // 00:00 while 60 shows 00:01.
  EXPECT_EQ(call("list_rollbacks"),
            R"([{"filename":"rollback_1714557600.ps1","timestamp":1714557600,)"
            R"("date_human":"2024-05-01 10:00"},)"
            R"({"filename":"rollback_60.ps1","timestamp":60,"date_human":"1970-01-01 00:01"},)"
            R"({"filename":"rollback_+42.ps1","timestamp":42,"date_human":"1970-01-01 00:00"}])");
}

// --- reboot scheduling --------------------------------------------------------

class Reboot : public Commands {
 protected:
  // A log that was never written gives an empty list, because the stream fails to open and getline
  // then reads nothing.
  static std::vector<std::string> lines_of(const fs::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> scripts() const { return lines_of(powershell_log_); }
  std::vector<std::string> shutdowns() const { return lines_of(shutdown_log_); }
  std::string set_entry() const {
    // The entry command expected for this test program's own executable path.
    return safety::runonce_set_command(platform::path_to_utf8(*platform::current_exe_path()));
  }

  test::TempDir logs_;
  fs::path powershell_log_ = logs_.path() / "powershell.log";
  fs::path shutdown_log_ = logs_.path() / "shutdown.log";
  // The commands look for their tools in the fake tools folder. The log variables say where the
  // fakes record their calls, and the exit and stderr variables are unset unless a test sets them.
  test::ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
  test::ScopedEnv powershell_{"FAKE_POWERSHELL_LOG", platform::path_to_utf8(powershell_log_)};
  test::ScopedEnv shutdown_{"FAKE_SHUTDOWN_LOG", platform::path_to_utf8(shutdown_log_)};
  test::ScopedEnv exit_{"FAKE_SHUTDOWN_EXIT", std::nullopt};
  test::ScopedEnv stderr_{"FAKE_SHUTDOWN_STDERR", std::nullopt};
};

TEST_F(Reboot, SetsTheEntryThenSchedulesTheRestart) {
  EXPECT_EQ(call("reboot_system"), "null");
  // The entry is set before shutdown runs; the shutdown log shows each argument inside angle
  // brackets.
  EXPECT_EQ(scripts(), std::vector<std::string>{set_entry()});
  EXPECT_EQ(shutdowns(), std::vector<std::string>{
                             "</r></t><60></c><Zuv: reiniciando para aplicar optimizaciones>"});
}

TEST_F(Reboot, AFailingToolLeavesTheEntryAndAnswersItsErrorOutput) {
  test::ScopedEnv code("FAKE_SHUTDOWN_EXIT", "1190");
  // The tool's error output, trimmed of blanks and line ends, follows the fixed prefix, and the
  // entry that was already set is not removed.
  test::ScopedEnv text("FAKE_SHUTDOWN_STDERR", "  Ya hay un apagado programado. (1190)\r\n");
  EXPECT_EQ(call("reboot_system"),
            error("No se pudo programar el reinicio: Ya hay un apagado programado. (1190)"));
  EXPECT_EQ(scripts(), std::vector<std::string>{set_entry()});
}

TEST_F(Reboot, AToolThatCannotStartIsReported) {
  // The log folder holds no tools, so neither command can start its tool; each answers its own
  // prefix followed by some error text.
  test::ScopedEnv no_tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(logs_.path()));
  auto answer = call("reboot_system");
  ASSERT_FALSE(answer);
  const std::string prefix = "No se pudo programar el reinicio: ";
  EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
  EXPECT_GT(answer.error().size(), prefix.size());
  answer = call("cancel_reboot");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("No se pudo cancelar el reinicio: ")) << answer.error();
}

TEST_F(Reboot, CancelRemovesTheEntryThenAborts) {
  EXPECT_EQ(call("cancel_reboot"), "null");
  // Cancel removes the entry first, then runs shutdown with only the abort argument.
  EXPECT_EQ(scripts(), std::vector<std::string>{safety::runonce_remove_command()});
  EXPECT_EQ(shutdowns(), std::vector<std::string>{"</a>"});
}

TEST_F(Reboot, CancelWithNothingPendingStillRemovesTheEntry) {
  test::ScopedEnv code("FAKE_SHUTDOWN_EXIT", "1116");
  // A failing exit with no error output gives the prefix alone; the remove command has still run,
  // since it comes before the tool.
  EXPECT_EQ(call("cancel_reboot"), error("No se pudo cancelar el reinicio: "));
  EXPECT_EQ(scripts(), std::vector<std::string>{safety::runonce_remove_command()});
  test::ScopedEnv text("FAKE_SHUTDOWN_STDERR", "No hay ningún apagado en curso.\n");
  EXPECT_EQ(call("cancel_reboot"),
            error("No se pudo cancelar el reinicio: No hay ningún apagado en curso."));
}

}  // namespace
}  // namespace zuv::safety
