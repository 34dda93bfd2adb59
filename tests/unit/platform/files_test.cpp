#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_info.h"
#include "support/test_env.h"

namespace zuv::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsOnlyRegularFilesAndNeverBlocks) {
  test::TempDir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  std::ofstream(dir.path() / "file", std::ios::binary) << bytes;
  std::ofstream(dir.path() / "empty", std::ios::binary);
  fs::create_directories(dir.path() / "folder");
  EXPECT_EQ(read_whole_file(dir.path() / "file"), bytes);
  EXPECT_EQ(read_whole_file(dir.path() / "empty"), std::string());
  const auto folder = read_whole_file(dir.path() / "folder");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
  const auto missing = read_whole_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  if (ZUV_TEST_WINDOWS_BUILD) return;

  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  ProcessSpec mkfifo{"mkfifo", {(dir.path() / "fifo").string()}};
  auto made = spawn(mkfifo);
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ((*made)->wait_with_output()->exit_code, 0);
  EXPECT_EQ(read_whole_file(dir.path() / "zero"), error("not a regular file"));
  EXPECT_EQ(read_whole_file(dir.path() / "fifo"), error("not a regular file"));
  EXPECT_EQ(read_whole_file(dir.path() / "link"), bytes);
}

TEST(WindowsDeviceNames, AreTheDevicesWhateverTheCaseAndExtension) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CON", true},        {"con", true},          {"Con.txt", true},       {"PRN.tar.gz", true},
      {"aux", true},        {"NUL", true},          {"nul .txt", true},      {"NUL..txt", true},
      {"COM0", true},       {"com1.log", true},     {"COM9", true},          {"LPT1", true},
      {"lpt9.txt", true},   {"COM\xC2\xB9", true},  {"LPT\xC2\xB3.x", true}, {"CONSOLE", false},
      {"CON_1.txt", false}, {"COM10", false},       {"COM", false},          {"LPT", false},
      {"COMA", false},      {"xNUL", false},        {"report.NUL", false},   {"", false},
      {".CON", false},      {"COM\xC2\xB4", false}, {" CON", false},
  };
  for (const auto& [name, device] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_windows_device_name(name), device);
    EXPECT_EQ(names_a_device(name), device && ZUV_TEST_WINDOWS_BUILD);
  }
}

TEST(FileLock, IsHeldUntilDroppedAndCanBeTakenAgain) {
  test::TempDir dir;
  const fs::path lock_path = dir.path() / "x.lock";
  {
    auto held = FileLock::acquire(lock_path);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(fs::exists(lock_path));
  }
  auto again = FileLock::acquire(lock_path);
  EXPECT_TRUE(again) << again.error();
  EXPECT_FALSE(FileLock::acquire(dir.path() / "missing" / "x.lock"));
}

TEST(PowercfgOutput, GivesTheSchemeGuidInLowerCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n",
       "381b4222-f694-41f0-9685-ff5bb260df2e"},
      {"Power Scheme GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (High performance)",
       "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"},
      {"Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2", std::nullopt},
      {"Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2ea", std::nullopt},
      {"Power Scheme: 381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, guid] : cases) {
    SCOPED_TRACE(output);
    EXPECT_EQ(guid_in_powercfg_output(output), guid);
  }
}

TEST(ActivePowerScheme, AsksPowercfgWithinItsLimitOnLinux) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Windows asks PowerGetActiveScheme";
  std::vector<std::pair<ProcessSpec, std::chrono::milliseconds>> seen;
  Result<ProcessOutput> reply =
      ProcessOutput{0, "Power Scheme GUID: 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c  (x)", ""};
  const ToolRunner run = [&](const ProcessSpec& spec, std::chrono::milliseconds limit) {
    seen.emplace_back(spec, limit);
    return reply;
  };
  EXPECT_EQ(active_power_scheme_guid(run), "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].first.program, "powercfg");
  EXPECT_EQ(seen[0].first.args, std::vector<std::string>{"/getactivescheme"});
  EXPECT_EQ(seen[0].second, std::chrono::milliseconds(3000));
  reply = error("timed out");
  EXPECT_EQ(active_power_scheme_guid(run), std::nullopt);
}

}  // namespace
}  // namespace zuv::platform
