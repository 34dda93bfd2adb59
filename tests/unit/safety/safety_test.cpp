#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/utc_date.h"
#include "platform/environment.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "support/app_folder.h"
#include "support/test_env.h"

namespace zuv::safety {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(*info, (RollbackInfo{name, *expected, core::utc_date_time_text(*expected)}));
  }
}

class RollbackFolder : public ::testing::Test {
 protected:
  void add(const std::string& name) {
    test::write_file(rollbacks_dir() / platform::path_from_utf8(name), "Write-Host 'x'\n");
  }
  test::ScopedAppFolder folder_;
};

TEST_F(RollbackFolder, FolderIsInTheApplicationFolder) {
  EXPECT_EQ(rollbacks_dir(), folder_.app_folder() / "rollbacks");
}

TEST_F(RollbackFolder, MissingFolderListsNothing) { EXPECT_TRUE(list_rollback_files().empty()); }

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

TEST_F(PostRebootEntry, PowerShellThatCannotStartIsNoFailure) {
  test::ScopedEnv no_tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(dir_.path()));
  EXPECT_TRUE(set_post_reboot_runonce(true));
  EXPECT_TRUE(set_post_reboot_runonce(false));
  EXPECT_TRUE(scripts_run().empty());
}

}  // namespace
}  // namespace zuv::safety
