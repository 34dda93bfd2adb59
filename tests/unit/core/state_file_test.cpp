#include "core/state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/folder_link.h"
#include "support/test_env.h"

#if !ZUV_TEST_WINDOWS_BUILD
#include <sys/stat.h>
#endif

namespace zuv::core {
namespace {

namespace fs = std::filesystem;

// A small record of the tests' own: the rules of the files do not depend on
// what a file holds.
struct Note {
  std::string text;
  std::uint32_t count = 0;
  std::vector<std::string> seen;
  friend bool operator==(const Note&, const Note&) = default;
};

constexpr auto json_record(json::Tag<Note>) {
  return json::record<Note>("Note", json::field("text", &Note::text),
                            json::field("count", &Note::count), json::field("seen", &Note::seen));
}

// Each test keeps its files in a temporary folder of its own.
class StateFiles : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path folder_ = dir_.path() / "Zuv";
  StateFile<Note> notes_{folder_, "notes.json"};

  [[nodiscard]] fs::path copy() const { return unreadable_copy_path(notes_.path()); }
  [[nodiscard]] Status count_up() {
    return notes_.update([](Note& note) { ++note.count; });
  }
};

constexpr std::string_view kOneNote = "{\n  \"text\": \"\",\n  \"count\": 1,\n  \"seen\": []\n}";

TEST(AppFolder, FallsBackToTheTemporaryFolderWithoutRoamingData) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the known folder cannot be taken away";
  test::TempDir tmp;
  test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv home("HOME", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", platform::path_to_utf8(tmp.path()));
  EXPECT_EQ(app_data_dir(), tmp.path() / "Zuv");
}

TEST(LocalFolder, IsNeverUnderTheSharedTemporaryFolder) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the known folder cannot be taken away";
  test::TempDir home;
  test::TempDir tmp;
  test::ScopedEnv local("LOCALAPPDATA", std::nullopt);
  test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  test::ScopedEnv home_env("HOME", platform::path_to_utf8(home.path()));
  test::ScopedEnv tmpdir("TMPDIR", platform::path_to_utf8(tmp.path()));
  EXPECT_EQ(local_app_dir(), home.path() / ".local" / "state" / "Zuv");
  // Without a private folder of the user's there is no local folder at all.
  fs::remove(home.path() / ".local" / "state");
  fs::create_directory_symlink(tmp.path(), home.path() / ".local" / "state");
  EXPECT_EQ(local_app_dir(), error(std::string(kNoLocalFolder)));
}

TEST_F(StateFiles, TheFolderIsAskedAtEveryCall) {
  fs::path where = dir_.path() / "first";
  StateFile<Note> moving([&where] { return where; }, "notes.json");
  ASSERT_TRUE(moving.save(Note{"a", 1, {}}));
  where = dir_.path() / "second";
  EXPECT_EQ(moving.path(), dir_.path() / "second" / "notes.json");
  EXPECT_EQ(moving.read(), std::nullopt);
  ASSERT_TRUE(moving.save(Note{"b", 2, {}}));
  EXPECT_EQ(json::read<Note>(test::read_file(dir_.path() / "first" / "notes.json")),
            (Note{"a", 1, {}}));
  EXPECT_EQ(moving.load(), (Note{"b", 2, {}}));
}

TEST_F(StateFiles, FirstSaveCreatesTheMissingFoldersAndWritesIndented) {
  EXPECT_EQ(notes_.path(), folder_ / "notes.json");
  EXPECT_EQ(notes_.load(), Note{});
  EXPECT_FALSE(fs::exists(folder_));  // reading creates nothing
  ASSERT_TRUE(count_up());
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  EXPECT_FALSE(fs::exists(temporary_path(notes_.path())));
}

TEST_F(StateFiles, SaveFailsWhenTheFolderCannotBeCreated) {
  test::write_file(folder_, "not a folder");
  auto saved = notes_.save(Note{});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_FALSE(count_up());
  EXPECT_EQ(test::read_file(folder_), "not a folder");
}

TEST_F(StateFiles, FailedRenameKeepsTheOldFileAndRemovesTheTemporaryOne) {
  // A folder with content in the file's place, which no file can be renamed over.
  test::write_file(notes_.path() / "kept", "old");
  auto saved = notes_.save(Note{"x", 1, {}});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(test::read_file(notes_.path() / "kept"), "old");
  EXPECT_FALSE(fs::exists(temporary_path(notes_.path())));
}

TEST_F(StateFiles, FailedTemporaryWriteKeepsTheOldFile) {
  ASSERT_TRUE(count_up());
  fs::create_directories(temporary_path(notes_.path()));
  auto saved = count_up();
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  // What stood at the temporary's name is not ours to remove.
  EXPECT_TRUE(fs::is_directory(temporary_path(notes_.path())));
}

TEST(StateFilePaths, TemporaryCopyAndLockLieBesideTheFile) {
  const fs::path store = fs::path("Zuv") / "store.json";
  const std::string pid = std::to_string(platform::current_process_id());
  EXPECT_EQ(temporary_path(store), fs::path("Zuv") / ("store." + pid + ".tmp"));
  EXPECT_EQ(temporary_path(fs::path("Zuv") / "applied_state.json"),
            fs::path("Zuv") / ("applied_state." + pid + ".tmp"));
  EXPECT_EQ(unreadable_copy_path(store), fs::path("Zuv") / "store.json.unreadable");
}

TEST_F(StateFiles, AnUnreadableFileIsMovedAsideOnceBeforeItIsReplaced) {
  // Bytes that are not UTF-8, then bytes that are not the record.
  const std::string first = "{\"text\":\xff}";
  test::write_file(notes_.path(), first);
  EXPECT_EQ(notes_.read(), std::nullopt);
  ASSERT_TRUE(count_up());
  EXPECT_EQ(test::read_file(copy()), first);
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  // A readable file is replaced without a copy, and the first copy stays.
  ASSERT_TRUE(count_up());
  EXPECT_EQ(test::read_file(copy()), first);
  test::write_file(notes_.path(), "[]");
  ASSERT_TRUE(count_up());
  EXPECT_EQ(test::read_file(copy()), first);
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  // A missing file has nothing to keep.
  fs::remove(copy());
  fs::remove(notes_.path());
  ASSERT_TRUE(count_up());
  EXPECT_FALSE(fs::exists(copy()));
}

TEST_F(StateFiles, AFileAboveTheLimitIsUnreadableWithoutBeingRead) {
  fs::create_directories(folder_);
  { std::ofstream(notes_.path(), std::ios::binary) << "{}"; }
  // Sparse: the size is there at once, the bytes are never written.
  fs::resize_file(notes_.path(), kStateFileMaxBytes + 1);
  EXPECT_EQ(notes_.read(), std::nullopt);
  ASSERT_TRUE(count_up());
  EXPECT_EQ(fs::file_size(copy()), kStateFileMaxBytes + 1);
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);

  // At the limit a file is still read.
  Note big;
  big.text = std::string(kStateFileMaxBytes - 64, 'n');
  const std::string text = json::write_pretty(big);
  ASSERT_LE(text.size(), kStateFileMaxBytes);
  test::write_file(notes_.path(), text + std::string(kStateFileMaxBytes - text.size(), ' '));
  ASSERT_EQ(fs::file_size(notes_.path()), kStateFileMaxBytes);
  EXPECT_EQ(notes_.read(), big);
}

TEST_F(StateFiles, ASaveTheReaderWouldRefuseWritesNothing) {
  // One byte more than the reader takes.
  Note over;
  over.text = std::string(kStateFileMaxBytes - json::write_pretty(over).size() + 1, 'n');
  const std::string too_large = "the file would be larger than 16777216 bytes";
  ASSERT_TRUE(count_up());
  EXPECT_EQ(notes_.update([&](Note& note) { note.text = over.text; }), error(too_large));
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  EXPECT_FALSE(fs::exists(temporary_path(notes_.path())));

  // A file that does not read stays where it is, not even moved aside.
  test::write_file(notes_.path(), "not a note");
  EXPECT_EQ(notes_.save(over), error(too_large));
  EXPECT_EQ(test::read_file(notes_.path()), "not a note");
  EXPECT_FALSE(fs::exists(copy()));
  EXPECT_FALSE(fs::exists(temporary_path(notes_.path())));
}

TEST_F(StateFiles, AFileThatCannotBeOpenedIsMovedAsideWithoutReadingIt) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Wine opens every file it can see";
  struct Case {
    const char* what;
    std::function<bool()> plant;  // false: the case cannot be made here
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [&] {
         auto made = platform::spawn({"mkfifo", {notes_.path().string()}});
         return made && (*made)->wait_with_output()->exit_code == 0;
       }},
      {"a file without read permission",
       [&] {
         test::write_file(notes_.path(), "{\"text\":\"mine\",\"count\":5,\"seen\":[]}");
         fs::permissions(notes_.path(), fs::perms::owner_write);
         // The superuser reads it all the same: nothing to show then.
         return !std::ifstream(notes_.path()).is_open();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder_);
    fs::remove(copy());
    fs::remove(notes_.path());
    if (!c.plant()) continue;
    const auto type_before = fs::symlink_status(notes_.path()).type();
    EXPECT_EQ(notes_.read(), std::nullopt);
    ASSERT_TRUE(count_up());
    EXPECT_EQ(fs::symlink_status(copy()).type(), type_before);
    EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  }
}

TEST_F(StateFiles, ALinkOrASecondNameAtTheNameIsUnreadableAndMovedAsideItself) {
  const fs::path elsewhere = dir_.path() / "elsewhere.json";
  const std::string theirs = "{\"text\":\"theirs\",\"count\":5,\"seen\":[]}";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool link;
  };
  // The link last: the Windows build skips it once the second name has run.
  const std::vector<Case> cases = {
      {"a second name", [&] { fs::create_hard_link(elsewhere, notes_.path()); }, false},
      {"a symbolic link", [&] { fs::create_symlink(elsewhere, notes_.path()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.link && ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Wine cannot make symbolic links";
    fs::create_directories(folder_);
    fs::remove(copy());
    fs::remove(notes_.path());
    test::write_file(elsewhere, theirs);
    ASSERT_TRUE(json::read<Note>(theirs));  // a good record, but not the folder's own
    c.plant();
    EXPECT_EQ(notes_.read(), std::nullopt);
    EXPECT_EQ(notes_.load(), Note{});
    // The change starts from the default; the name moves aside, not what it leads to.
    ASSERT_TRUE(count_up());
    EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
    EXPECT_EQ(test::read_file(elsewhere), theirs);
    EXPECT_TRUE(fs::equivalent(copy(), elsewhere));
    EXPECT_EQ(fs::is_symlink(copy()), c.link);
  }
}

TEST_F(StateFiles, WhatAlreadyStandsWhereTheCopyGoesIsLeftAlone) {
  test::write_file(notes_.path(), "\xEF\xBB\xBF{}");
  fs::create_directories(copy() / "x");
  // A folder where the copy would go counts as a copy already there.
  ASSERT_TRUE(count_up());
  EXPECT_TRUE(fs::is_directory(copy() / "x"));
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  fs::remove_all(copy());
  if (!ZUV_TEST_WINDOWS_BUILD) {
    // A dangling link in its place: still a copy there, never written through.
    fs::create_symlink(dir_.path() / "elsewhere", copy());
    test::write_file(notes_.path(), "garbage");
    ASSERT_TRUE(count_up());
    EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(copy()));
  }
}

TEST_F(StateFiles, ARefusedUpdateLeavesTheFileAsItWas) {
  ASSERT_TRUE(count_up());
  auto refused = notes_.try_update([](Note& note) -> Status {
    note.count = 99;
    return error("no");
  });
  EXPECT_EQ(refused, error("no"));
  EXPECT_EQ(test::read_file(notes_.path()), kOneNote);
  ASSERT_TRUE(notes_.try_update([](Note& note) -> Status {
    note.text = "yes";
    return {};
  }));
  EXPECT_EQ(notes_.load(), (Note{"yes", 1, {}}));
}

TEST_F(StateFiles, ConcurrentUpdatesLoseNothingAndReadersNeverSeeHalfAFile) {
  ASSERT_TRUE(notes_.save(Note{}));
  constexpr int kWriters = 50;
  std::atomic<bool> writing{true};
  std::atomic<int> unreadable{0};
  // A reader outside the lock, as another process would read. (On Windows a
  // file open for reading cannot be replaced at all, so there only the
  // program's own, locked loads may run beside its saves.)
  std::thread reader([&] {
    while (writing && !ZUV_TEST_WINDOWS_BUILD) {
      auto text = read_text_file(notes_.path());
      if (!text || !json::read<Note>(*text)) ++unreadable;
    }
  });
  // A second StateFile of the same file, as a second copy of the program has:
  // only the lock file keeps the two apart.
  StateFile<Note> other(folder_, "notes.json");
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([this, &other, i] {
      StateFile<Note>& file = i % 2 == 0 ? notes_ : other;
      (void)file.load();
      ASSERT_TRUE(file.update([i](Note& n) {
        ++n.count;
        n.seen.push_back(std::to_string(i));
      }));
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();

  EXPECT_EQ(unreadable, 0);
  const Note note = notes_.load();
  EXPECT_EQ(note.count, static_cast<std::uint32_t>(kWriters));
  std::vector<bool> seen(kWriters);
  for (const std::string& id : note.seen) seen[std::stoul(id)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kWriters);
}

TEST(TemporaryOwner, IsTheProcessIdOfATemporaryName) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"store.4242.tmp", 4242},
      {"applied_state.7.tmp", 7},
      {"ai_budget.4294967295.tmp", 4294967295U},
      {"store.4294967296.tmp", std::nullopt},
      {"store.tmp", std::nullopt},
      {".42.tmp", std::nullopt},
      {"store.42a.tmp", std::nullopt},
      {"store..tmp", std::nullopt},
      {"store.42.json", std::nullopt},
      {"store.42.tmp.lock", std::nullopt},
  };
  for (const auto& [name, owner] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(temporary_owner(name), owner);
  }
}

TEST_F(StateFiles, StaleTemporariesOfEndedProcessesAreRemoved) {
  const std::string ended = std::to_string(test::ended_process_id());
  const std::string live = std::to_string(platform::current_process_id());
  const std::vector<std::string> gone = {"store." + ended + ".tmp", "state." + ended + ".tmp"};
  const std::vector<std::string> kept = {"store." + live + ".tmp", "store.json", "store.json.lock",
                                         "notes." + ended + ".json"};
  for (const auto& name : gone) test::write_file(folder_ / name, "x");
  for (const auto& name : kept) test::write_file(folder_ / name, "x");
  // A folder of that name is not a temporary this program wrote.
  fs::create_directories(folder_ / ("journal." + ended + ".tmp"));

  remove_stale_temporaries(folder_);
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder_ / ("journal." + ended + ".tmp")));
  // A folder that is missing is nothing to clean.
  remove_stale_temporaries(dir_.path() / "missing");
}

TEST_F(StateFiles, NothingIsReadWrittenOrCleanedThroughALinkAtTheFolder) {
  const test::PlantedFolderLink link(folder_);
  const std::string ended = std::to_string(test::ended_process_id());
  const std::string planted = json::write_pretty(Note{"theirs", 7, {}});
  test::write_file(link.lands_in() / "notes.json", planted);
  test::write_file(link.lands_in() / ("notes." + ended + ".tmp"), "x");

  EXPECT_EQ(notes_.read(), std::nullopt);
  EXPECT_EQ(count_up(), error(platform::path_to_utf8(folder_) + " is a link"));
  remove_stale_temporaries(folder_);
  EXPECT_EQ(test::read_file(link.lands_in() / "notes.json"), planted);
  EXPECT_TRUE(fs::exists(link.lands_in() / ("notes." + ended + ".tmp")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(link.lands_in())) {
    names.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes." + ended + ".tmp", "notes.json"}));
}

#if !ZUV_TEST_WINDOWS_BUILD
std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(StateFiles, TheFolderAndItsFilesAreTheUsersAlone) {
  ASSERT_TRUE(count_up());
  EXPECT_EQ(mode_of(folder_), 0700U);
  EXPECT_EQ(mode_of(notes_.path()), 0600U);
  EXPECT_EQ(mode_of(folder_ / "notes.json.lock"), 0600U);
  // A folder an earlier version left open to others is made private again.
  fs::permissions(folder_, fs::perms(0755));
  ASSERT_TRUE(count_up());
  EXPECT_EQ(mode_of(folder_), 0700U);
  EXPECT_EQ(mode_of(notes_.path()), 0600U);
}
#endif

}  // namespace
}  // namespace zuv::core
