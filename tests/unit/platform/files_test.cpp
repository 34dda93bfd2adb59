#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_info.h"
#include "support/folder_link.h"
#include "support/test_env.h"

#if !ZUV_TEST_WINDOWS_BUILD
#include <sys/stat.h>
#endif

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

TEST(WriteWholeFile, NeverWritesThroughAnotherNameAndTruncatesOnlyItsOwnFile) {
  test::TempDir dir;
  const fs::path name = dir.path() / "report.txt";
  const fs::path precious = dir.path() / "precious.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::optional<std::string> refusal;  // none: written
  };
  std::vector<Case> cases = {
      {"nothing there", [] {}, std::nullopt},
      {"a longer file of its own",
       [&] { std::ofstream(name, std::ios::binary) << "an older and longer text"; }, std::nullopt},
      {"a second name of another file",
       [&] {
         std::ofstream(precious, std::ios::binary) << "keep me";
         fs::create_hard_link(precious, name);
       },
       std::string(kSeveralNames)},
  };
  // mingw's std::filesystem cannot make symbolic links, and Wine shows a
  // POSIX link as the file it leads to, so these rows run on Linux.
  const std::vector<Case> links = {
      {"a link to another file",
       [&] {
         std::ofstream(precious, std::ios::binary) << "keep me";
         fs::create_symlink(precious, name);
       },
       std::string(kNotARegularFile)},
      {"a link to nowhere", [&] { fs::create_symlink(dir.path() / "created", name); },
       std::string(kNotARegularFile)},
  };
  if (!ZUV_TEST_WINDOWS_BUILD) cases.insert(cases.end(), links.begin(), links.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const Status written = write_whole_file(name, "new");
    if (c.refusal) {
      EXPECT_EQ(written, error(*c.refusal));
    } else {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(test::read_file(name), "new");
    }
    if (fs::exists(precious)) {
      EXPECT_EQ(test::read_file(precious), "keep me");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "created"));
    std::error_code ignored;
    fs::remove(name, ignored);
    fs::remove(precious, ignored);
  }
  // A folder is refused with the system's words.
  fs::create_directories(name);
  const Status folder = write_whole_file(name, "new");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
}

TEST(ReadWholeFile, KeepsToItsRule) {
  test::TempDir dir;
  const fs::path file = dir.path() / "file";
  std::ofstream(file, std::ios::binary) << "12345";
  const ReadRule own{true, std::nullopt};
  struct Case {
    const char* what;
    ReadRule rule;
    Result<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no rule", {}, std::string("12345")},
      {"own file", own, std::string("12345")},
      {"at the limit", {false, 5}, std::string("12345")},
      {"above the limit", {false, 4}, error(std::string(kFileTooLarge))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_whole_file(file, c.rule), c.expected);
  }
  fs::create_hard_link(file, dir.path() / "second");
  EXPECT_EQ(read_whole_file(file, own), error(std::string(kSeveralNames)));
  EXPECT_EQ(read_whole_file(file), std::string("12345"));
  if (ZUV_TEST_WINDOWS_BUILD) return;
  fs::remove(dir.path() / "second");
  fs::create_symlink(file, dir.path() / "link");
  EXPECT_EQ(read_whole_file(dir.path() / "link", own), error(std::string(kNotARegularFile)));
  EXPECT_EQ(read_whole_file(dir.path() / "link"), std::string("12345"));
}

TEST(FolderEntries, AreToldListedRemovedAndMovedWithoutFollowingLinks) {
  test::TempDir dir;
  const fs::path file = dir.path() / "file";
  const fs::path folder = dir.path() / "folder";
  std::ofstream(file, std::ios::binary) << "x";
  fs::create_directories(folder);
  EXPECT_EQ(entry_type(file), EntryType::kFile);
  EXPECT_EQ(entry_type(folder), EntryType::kFolder);
  EXPECT_EQ(entry_type(dir.path() / "missing"), EntryType::kMissing);
  EXPECT_EQ(target_type(file), EntryType::kFile);
  EXPECT_EQ(target_type(folder), EntryType::kFolder);
  EXPECT_EQ(target_type(dir.path() / "missing"), EntryType::kMissing);

  auto names = list_folder(dir.path());
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<fs::path>{"file", "folder"}));
  EXPECT_FALSE(list_folder(dir.path() / "missing"));

  // A rename never replaces what stands at the new name.
  std::ofstream(dir.path() / "other", std::ios::binary) << "y";
  EXPECT_FALSE(rename_no_replace(file, dir.path() / "other"));
  EXPECT_EQ(test::read_file(dir.path() / "other"), "y");
  ASSERT_TRUE(rename_no_replace(file, dir.path() / "moved"));
  EXPECT_EQ(test::read_file(dir.path() / "moved"), "x");
  EXPECT_EQ(entry_type(file), EntryType::kMissing);

  ASSERT_TRUE(remove_file(dir.path() / "moved"));
  EXPECT_EQ(entry_type(dir.path() / "moved"), EntryType::kMissing);
  EXPECT_TRUE(remove_file(dir.path() / "moved"));  // already gone
  EXPECT_FALSE(remove_file(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  if (ZUV_TEST_WINDOWS_BUILD) return;

  fs::create_symlink(folder, dir.path() / "link");
  EXPECT_EQ(entry_type(dir.path() / "link"), EntryType::kLink);
  EXPECT_EQ(target_type(dir.path() / "link"), EntryType::kFolder);
  ASSERT_TRUE(remove_file(dir.path() / "link"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ReplaceFile, RemovesItsTemporaryWhenTheRenameFails) {
  test::TempDir dir;
  const fs::path target = dir.path() / "state.json";
  const fs::path temporary = dir.path() / "state.1.tmp";
  // A folder with content where the file goes: the rename cannot succeed.
  fs::create_directories(target / "inside");
  EXPECT_FALSE(replace_file(target, temporary, "bytes"));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  fs::remove_all(target);
  ASSERT_TRUE(replace_file(target, temporary, "bytes"));
  EXPECT_EQ(test::read_file(target), "bytes");
  EXPECT_FALSE(fs::exists(temporary));
}

#if !ZUV_TEST_WINDOWS_BUILD
std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
#endif

TEST(OwnFolder, WorksInsideTheChainItMadeAndHolds) {
  test::TempDir dir;
  auto held = OwnFolder::open(dir.path() / "known", {"Zuv", "run"}, true);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->path(), dir.path() / "known" / "Zuv" / "run");
  ASSERT_TRUE(held->write("a.txt", "one"));
  ASSERT_TRUE(held->replace("b.txt", "b.tmp", "two"));
  EXPECT_EQ(held->read("a.txt"), std::string("one"));
  EXPECT_EQ(test::read_file(held->path() / "b.txt"), "two");
  EXPECT_EQ(held->entry("b.tmp"), EntryType::kMissing);
  ASSERT_TRUE(held->rename_no_replace("a.txt", "c.txt"));
  EXPECT_FALSE(held->rename_no_replace("b.txt", "c.txt"));
  auto names = held->list();
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<fs::path>{"b.txt", "c.txt"}));
  {
    auto lock = held->lock("c.txt.lock");
    EXPECT_TRUE(lock) << lock.error();
  }
  ASSERT_TRUE(held->remove("c.txt"));
  EXPECT_EQ(held->entry("c.txt"), EntryType::kMissing);
  // Without `create` a missing folder is the system's failure.
  auto missing = OwnFolder::open(dir.path() / "known", {"Zuv", "gone"}, false);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(dir.path() / "known" / "Zuv" / "gone"));
#if !ZUV_TEST_WINDOWS_BUILD
  // The program's folders and files are its user's alone.
  EXPECT_EQ(mode_of(dir.path() / "known" / "Zuv"), 0700U);
  EXPECT_EQ(mode_of(held->path()), 0700U);
  EXPECT_EQ(mode_of(held->path() / "b.txt"), 0600U);
  EXPECT_EQ(mode_of(held->path() / "c.txt.lock"), 0600U);
#endif
}

TEST(OwnFolder, RefusesALinkOrAFileAnywhereBelowTheKnownFolder) {
  test::TempDir dir;
  const fs::path known = dir.path() / "known";
  fs::create_directories(known);
  std::ofstream(known / "file") << "x";
  auto file = OwnFolder::open(known, {"file", "run"}, true);
  EXPECT_EQ(file, error(platform::path_to_utf8(known / "file") + " is not a folder"));
  for (const fs::path& at : {known / "Zuv", known / "Zuv" / "run"}) {
    SCOPED_TRACE(at.string());
    fs::remove_all(known / "Zuv");
    if (at != known / "Zuv") fs::create_directories(known / "Zuv");
    const test::PlantedFolderLink link(at);
    auto opened = OwnFolder::open(known, {"Zuv", "run"}, true);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), platform::path_to_utf8(at) + " is a link");
    // Nothing was made through it.
    EXPECT_TRUE(fs::is_empty(link.lands_in()));
    fs::remove(link.at());
  }
}

TEST(OwnFolder, HoldsTheFolderItCheckedWhateverHappensToItsName) {
  test::TempDir dir;
  auto held = OwnFolder::open(dir.path(), {"Zuv"}, true);
  ASSERT_TRUE(held) << held.error();
  const fs::path other = dir.path() / "other";
  fs::create_directories(other);
  std::error_code ec;
  fs::rename(dir.path() / "Zuv", dir.path() / "moved", ec);
  if (ZUV_TEST_WINDOWS_BUILD) {
    // Windows: the held chain shares no deletion, so it cannot be renamed.
    EXPECT_TRUE(ec) << "renamed while held";
    EXPECT_TRUE(fs::is_directory(dir.path() / "Zuv"));
    fs::remove(dir.path() / "Zuv", ec);
    EXPECT_TRUE(ec) << "removed while held";
  } else {
    // POSIX: what is done goes on in the folder that was checked, not into
    // the link swapped in at its name.
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directory_symlink(other, dir.path() / "Zuv");
    ASSERT_TRUE(held->write("state.json", "{}"));
    EXPECT_EQ(test::read_file(dir.path() / "moved" / "state.json"), "{}");
    EXPECT_TRUE(fs::is_empty(other));
  }
}

#if !ZUV_TEST_WINDOWS_BUILD
TEST(OwnFolder, MakesTheFilesItsUserOwnsPrivate) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "Zuv");
  std::ofstream(dir.path() / "Zuv" / "store.json") << "{}";
  std::ofstream(dir.path() / "outside") << "x";
  fs::permissions(dir.path() / "Zuv", fs::perms(0755));
  fs::permissions(dir.path() / "Zuv" / "store.json", fs::perms(0644));
  fs::permissions(dir.path() / "outside", fs::perms(0644));
  fs::create_symlink(dir.path() / "outside", dir.path() / "Zuv" / "link");
  auto held = OwnFolder::open(dir.path(), {"Zuv"}, false);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(mode_of(dir.path() / "Zuv"), 0700U);
  held->make_files_private();
  EXPECT_EQ(mode_of(dir.path() / "Zuv" / "store.json"), 0600U);
  // A link's target is not the folder's.
  EXPECT_EQ(mode_of(dir.path() / "outside"), 0644U);
}
#endif

TEST(ProcessIsRunning, TellsALiveProcessFromAnEndedOne) {
  EXPECT_TRUE(process_is_running(current_process_id()));
  EXPECT_FALSE(process_is_running(test::ended_process_id()));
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
