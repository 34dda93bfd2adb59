/*
 * Tests the rollback store, run-folder cleanup, refusal of links and the post-reboot RunOnce
 * entry. Rollback names carry a timestamp that is parsed strictly and listed newest first, while
 * run files carry the owning process id, so only files of ended processes are removed. Folder
 * tests give each case a fresh application and local-data folder and plant hard links, symbolic
 * links or folder links to check that nothing is read, written or deleted through them. The
 * RunOnce tests point the tool folder at test tools whose PowerShell logs the commands it gets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/utc_date.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "safety/elevated_runner.h"
#include "safety/execute.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "support/app_folder.h"
#include "support/folder_link.h"
#include "support/test_env.h"

namespace zuv::safety {
namespace {

namespace fs = std::filesystem;

// The number may carry one leading plus and leading zeros and must fit in 64 bits, so
// 18446744073709551615 passes and one more fails; other signs, spaces, non-ASCII digits, other
// casing and extra suffixes are refused.
TEST(ParseRollbackName, AcceptsOnlyTheStoredNameRule) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"rollback_1714557600.ps1", 1714557600},
      {"rollback_+42.ps1", 42},
      {"rollback_0042.ps1", 42},
      {"rollback_0.ps1", 0},
      {"rollback_18446744073709551615.ps1", UINT64_MAX},
      {"rollback_18446744073709551616.ps1", std::nullopt},
      {"rollback_.ps1", std::nullopt},
      {"rollback_+.ps1", std::nullopt},
      {"rollback_abc.ps1", std::nullopt},
      {"rollback_-5.ps1", std::nullopt},
      {"rollback_++5.ps1", std::nullopt},
      {"rollback_ 5.ps1", std::nullopt},
      {"rollback_5 .ps1", std::nullopt},
      {"rollback_5.PS1", std::nullopt},
      {"Rollback_5.ps1", std::nullopt},
      {"rollback_5.ps1.bak", std::nullopt},
      {"rollback_\xEF\xBC\x95.ps1", std::nullopt},  // a full-width digit five
      {"rollback.ps1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    auto info = parse_rollback_name(name);
    if (!expected) {
      EXPECT_EQ(info, std::nullopt);
      continue;
    }
    ASSERT_TRUE(info);
    // An accepted name keeps the file name as given, and its date text is whatever
    // utc_date_time_text makes of the stamp.
    EXPECT_EQ(*info, (RollbackInfo{name, *expected, core::utc_date_time_text(*expected)}));
  }
}

// Each test gets its own scoped application folder, so rollbacks_dir points inside it and may not
// exist until add writes there.
class RollbackFolder : public ::testing::Test {
 protected:
  // Writes a one-line script under the UTF-8 name, converted with path_from_utf8.
  void add(const std::string& name) {
    test::write_file(rollbacks_dir() / platform::path_from_utf8(name), "Write-Host 'x'\n");
  }
  test::ScopedAppFolder folder_;
};

TEST_F(RollbackFolder, FolderIsInTheApplicationFolder) {
  EXPECT_EQ(rollbacks_dir(), folder_.app_folder() / "rollbacks");
}

TEST_F(RollbackFolder, MissingFolderListsNothing) { EXPECT_TRUE(list_rollback_files().empty()); }

// Names failing the rule, other prefixes or extensions, and a folder named like a rollback are
// skipped. The rest sort by stamp, descending, and their date text is in whole minutes: 200
// seconds shows as three minutes past the epoch and 42 seconds as minute zero.
TEST_F(RollbackFolder, ListsStoredRollbacksNewestFirst) {
  for (const char* name :
       {"rollback_100.ps1", "rollback_+42.ps1", "rollback_300.ps1", "rollback_.ps1",
        "rollback_abc.ps1", "rollback_-5.ps1", "rollback_200.ps1", "notes.txt", "zuv_500.ps1"}) {
    add(name);
  }
  fs::create_directories(rollbacks_dir() / "rollback_900.ps1.d");
  EXPECT_EQ(list_rollback_files(),
            (std::vector<RollbackInfo>{{"rollback_300.ps1", 300, "1970-01-01 00:05"},
                                       {"rollback_200.ps1", 200, "1970-01-01 00:03"},
                                       {"rollback_100.ps1", 100, "1970-01-01 00:01"},
                                       {"rollback_+42.ps1", 42, "1970-01-01 00:00"}}));
}

// rollback_7 and rollback_+7 share stamp 7 and both are kept, but their order between themselves
// is not fixed, so only that their names differ is checked.
TEST_F(RollbackFolder, EqualStampsAreBothListed) {
  add("rollback_7.ps1");
  add("rollback_+7.ps1");
  add("rollback_8.ps1");
  const auto listed = list_rollback_files();
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].filename, "rollback_8.ps1");
  EXPECT_EQ(listed[1].timestamp, 7U);
  EXPECT_EQ(listed[2].timestamp, 7U);
  EXPECT_NE(listed[1].filename, listed[2].filename);
}

TEST_F(RollbackFolder, AStoredRollbackThatIsNotTheFoldersOwnFileIsNeverRead) {
  // The elevated run must not take its text from anywhere but the folder.
  const fs::path outside = folder_.scratch() / "outside.ps1";
  test::write_file(outside, "Write-Host 'from outside'\n");
  fs::create_directories(rollbacks_dir());
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string answer;
  };
  // A hard link gives an outside file a second name inside the folder and is refused; symbolic
  // links, dangling or not, are planted only off Windows, where they read as not a regular file.
  std::vector<Case> cases = {
      {"a second name of a file outside", "rollback_1.ps1",
       [&](const fs::path& at) { fs::create_hard_link(outside, at); },
       "No se pudo leer rollback: " + std::string(platform::kSeveralNames)},
  };
  if (!ZUV_TEST_WINDOWS_BUILD) {
    cases.push_back({"a symbolic link to a file outside", "rollback_2.ps1",
                     [&](const fs::path& at) { fs::create_symlink(outside, at); },
                     "No se pudo leer rollback: " + std::string(platform::kNotARegularFile)});
    cases.push_back(
        {"a link to nowhere", "rollback_3.ps1",
         [&](const fs::path& at) { fs::create_symlink(folder_.scratch() / "gone", at); },
         "No se pudo leer rollback: " + std::string(platform::kNotARegularFile)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(rollbacks_dir() / c.name);
    EXPECT_EQ(execute_rollback_worker(c.name), error(c.answer));
  }
  // A name with no file at all gives the not-found message instead of a read error.
  EXPECT_EQ(execute_rollback_worker("rollback_4.ps1"),
            error(std::string("Rollback no encontrado: rollback_4.ps1")));
  // The outside file keeps its text after every refused run.
  EXPECT_EQ(test::read_file(outside), "Write-Host 'from outside'\n");
}

// Moves local app data into the scratch folder, so run_dir lands under scratch/local.
class RunLeftovers : public ::testing::Test {
 protected:
  test::ScopedAppFolder folder_;
  test::ScopedLocalAppData local_{folder_.scratch() / "local"};
};

// Names embed a stamp, a process id and a counter. The ended id comes from a process that has
// exited, and the live one is this test's own process, so each name variant checks the owner rule
// both ways. Partial .tmp rollbacks follow the same rule, and stored rollbacks and other files
// stay.
TEST_F(RunLeftovers, FilesOfEndedProcessesGoAndALiveProcesssStay) {
  const std::string ended = std::to_string(test::ended_process_id());
  const std::string live = std::to_string(platform::current_process_id());
  const auto names = [](const std::string& pid) {
    const std::string tag = "1714557600_" + pid + "_3";
    return std::vector<std::string>{"zuv_" + tag + ".ps1", "zuv_rollback_" + tag + ".ps1",
                                    "zuv_maint_" + tag + ".ps1", "zuv_" + tag + "_wrap.ps1",
                                    "zuv_" + tag + "_out.txt"};
  };
  const fs::path run = folder_.scratch() / "local" / "Zuv" / "run";
  ASSERT_EQ(run_dir(), run);
  for (const std::string& name : names(ended)) test::write_file(run / name, "x");
  for (const std::string& name : names(live)) test::write_file(run / name, "x");
  const std::string stale_partial = "rollback_1714557600_" + ended + "_1.tmp";
  const std::string live_partial = "rollback_1714557600_" + live + "_1.tmp";
  const std::vector<std::string> stored = {"rollback_1714557600.ps1", "notes.txt"};
  test::write_file(rollbacks_dir() / stale_partial, "x");
  test::write_file(rollbacks_dir() / live_partial, "x");
  for (const std::string& name : stored) test::write_file(rollbacks_dir() / name, "x");

  remove_stale_run_files();
  for (const std::string& name : names(ended)) EXPECT_FALSE(fs::exists(run / name)) << name;
  for (const std::string& name : names(live)) EXPECT_TRUE(fs::exists(run / name)) << name;
  EXPECT_FALSE(fs::exists(rollbacks_dir() / stale_partial));
  EXPECT_TRUE(fs::exists(rollbacks_dir() / live_partial));
  for (const std::string& name : stored) EXPECT_TRUE(fs::exists(rollbacks_dir() / name)) << name;
}

// Sorted names of a folder's direct entries, so contents compare without depending on directory
// order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The program's folders each given a fresh place.
struct FreshFolders {
  test::ScopedAppFolder app;
  test::ScopedLocalAppData local{app.scratch() / "local"};
};

// For a link at either level, execution and reading refuse with the same link message, listing
// shows nothing, cleanup leaves all twelve planted files, including the ended process's partial,
// and the run folder is never created.
TEST(LinkedFolders, NothingIsStoredPrunedReadOrCleanedThroughALinkAtTheRollbacks) {
  const std::string ended = std::to_string(test::ended_process_id());
  // A link at the rollbacks folder, or at the application folder above it.
  for (const bool at_app_folder : {false, true}) {
    SCOPED_TRACE(at_app_folder ? "the application folder" : "the rollbacks folder");
    FreshFolders fresh;
    const fs::path at = at_app_folder ? fresh.app.app_folder() : rollbacks_dir();
    const test::PlantedFolderLink link(at);
    // Where the planted files must go to appear inside the rollbacks folder as seen through the
    // link.
    const fs::path lands = at_app_folder ? link.lands_in() / "rollbacks" : link.lands_in();
    std::vector<std::string> planted;
    for (int i = 1; i <= 11; ++i) planted.push_back("rollback_" + std::to_string(i) + ".ps1");
    planted.push_back("rollback_1714557600_" + ended + "_1.tmp");
    for (const std::string& name : planted) test::write_file(lands / name, "Write-Host 'x'\n");
    std::sort(planted.begin(), planted.end());

    // The refusal names the linked path itself, not where it leads.
    const std::string refusal = platform::path_to_utf8(at) + " is a link";
    EXPECT_EQ(run_execute_pipeline("Write-Host 'hola'", inspect::SystemScan{}), error(refusal));
    EXPECT_EQ(execute_rollback_worker("rollback_1.ps1"),
              error("No se pudo leer rollback: " + refusal));
    EXPECT_TRUE(list_rollback_files().empty());
    remove_stale_run_files();
    EXPECT_EQ(names_in(lands), planted);
    EXPECT_FALSE(fs::exists(run_dir().value()));
  }
}

// Same check for the run side: maintenance and execute runs refuse to write their scripts, and
// cleanup keeps an ended process's stale file behind the link.
TEST(LinkedFolders, NothingIsWrittenRunOrCleanedThroughALinkAtTheRunFolder) {
  const std::string ended = std::to_string(test::ended_process_id());
  // A link at the run folder, or at the local folder's Zuv above it.
  for (const bool at_local_folder : {false, true}) {
    SCOPED_TRACE(at_local_folder ? "the local folder" : "the run folder");
    FreshFolders fresh;
    const fs::path run = run_dir().value();
    const fs::path at = at_local_folder ? run.parent_path() : run;
    const test::PlantedFolderLink link(at);
    const fs::path lands = at_local_folder ? link.lands_in() / "run" : link.lands_in();
    const std::string stale = "zuv_1714557600_" + ended + "_1.ps1";
    test::write_file(lands / stale, "x");

    const std::string refusal = platform::path_to_utf8(at) + " is a link";
    EXPECT_EQ(execute_maintenance_worker("Optimize-Volume -DriveLetter C -ReTrim"),
              error("No se pudo escribir el script de mantenimiento: " + refusal));
    EXPECT_EQ(run_execute_pipeline("Write-Host 'hola'", inspect::SystemScan{}),
              error("No se pudo escribir el script PS1: " + refusal));
    remove_stale_run_files();
    EXPECT_EQ(names_in(lands), std::vector<std::string>{stale});
#if !ZUV_TEST_WINDOWS_BUILD
    // Not narrowed through the link either.
    EXPECT_NE(fs::status(lands).permissions() & fs::perms::others_read, fs::perms::none);
#endif
  }
}

// The owner is the middle of three underscore-separated numbers after prefixes such as zuv_,
// zuv_rollback_, zuv_maint_ or rollback_ and before endings such as .ps1, _wrap.ps1, _out.txt or,
// for rollback_, .tmp. It must fit in 32 bits, so 4294967296 is refused, as are two or four
// numbers, an empty or non-digit part and a .txt ending.
TEST(RunFileOwner, IsTheProcessIdInARunsFileName) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"zuv_1714557600_4242_1.ps1", 4242},
      {"zuv_rollback_1714557600_4242_12.ps1", 4242},
      {"zuv_maint_1_7_1.ps1", 7},
      {"zuv_1714557600_4242_1_wrap.ps1", 4242},
      {"zuv_1714557600_4242_1_out.txt", 4242},
      {"rollback_1714557600_4242_1.tmp", 4242},
      {"zuv_1714557600_4294967296_1.ps1", std::nullopt},
      {"zuv_1714557600.ps1", std::nullopt},
      {"zuv_1714557600_4242.ps1", std::nullopt},
      {"zuv_1714557600_4242_1_2.ps1", std::nullopt},
      {"zuv_1714557600__1.ps1", std::nullopt},
      {"zuv_1714557600_42a_1.ps1", std::nullopt},
      {"zuv_1714557600_4242_1.txt", std::nullopt},
      {"zuv_bench_disk.tmp", std::nullopt},
      {"rollback_1714557600.ps1", std::nullopt},
      {"rollback_1714557600.tmp", std::nullopt},
      {"store.4242.tmp", std::nullopt},
  };
  for (const auto& [name, owner] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_file_owner(name), owner);
  }
}

// Both the ASCII apostrophe and the typographic right quote are doubled, since PowerShell reads
// either as a quote inside a single-quoted string.
TEST(RunOnceCommands, AreTheExactPowerShellLines) {
  EXPECT_EQ(runonce_set_command("C:\\Program Files\\Zuv\\zuv.exe"),
            "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
            "-Name 'ZuvPostReboot' -Value '\"C:\\Program Files\\Zuv\\zuv.exe\"' -Type String "
            "-ErrorAction Stop");
  // Quotes are doubled only inside the literal; the path itself keeps them.
  EXPECT_EQ(
      runonce_set_command("C:\\Users\\O'Brien\\Zuv\xE2\x80\x99s\\zuv.exe"),
      "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
      "-Name 'ZuvPostReboot' -Value '\"C:\\Users\\O''Brien\\Zuv\xE2\x80\x99\xE2\x80\x99s\\zuv."
      "exe\"' -Type String -ErrorAction Stop");
  EXPECT_EQ(runonce_remove_command(),
            "Remove-ItemProperty -Path "
            "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' -Name 'ZuvPostReboot' "
            "-ErrorAction SilentlyContinue");
}

// Points the Windows tool lookup at the test tools and the PowerShell log at a temp file;
// scripts_run returns the logged commands one per line, or an empty list when no log was written.
class PostRebootEntry : public ::testing::Test {
 protected:
  std::vector<std::string> scripts_run() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir dir_;
  fs::path log_ = dir_.path() / "powershell.log";
  test::ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
  test::ScopedEnv logging_{"FAKE_POWERSHELL_LOG", platform::path_to_utf8(log_)};
};

// The entry must carry the path of the running test binary, wrapped by runonce_set_command.
TEST_F(PostRebootEntry, SetsTheEntryToTheRunningExecutable) {
  ASSERT_TRUE(set_post_reboot_runonce(true));
  const auto exe = platform::current_exe_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(scripts_run(),
            std::vector<std::string>{runonce_set_command(platform::path_to_utf8(*exe))});
}

TEST_F(PostRebootEntry, RemovesTheEntry) {
  ASSERT_TRUE(set_post_reboot_runonce(false));
  EXPECT_EQ(scripts_run(), std::vector<std::string>{runonce_remove_command()});
}

// With the tool folder switched to one without the tools, PowerShell cannot start, yet both calls
// still succeed and nothing is logged.
TEST_F(PostRebootEntry, PowerShellThatCannotStartIsNoFailure) {
  test::ScopedEnv no_tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(dir_.path()));
  EXPECT_TRUE(set_post_reboot_runonce(true));
  EXPECT_TRUE(set_post_reboot_runonce(false));
  EXPECT_TRUE(scripts_run().empty());
}

}  // namespace
}  // namespace zuv::safety
