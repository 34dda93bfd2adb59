#include "core/state_file.h"
#include "ai/cache.h"
#include "app/store.h"
#include "safety/applied_state.h"
#include "safety/journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/fingerprint.h"
#include "core/process.h"
#include "core/quoting.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "support/app_folder_test.h"
#include "support/fixed_clock.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

Session session(std::string id) {
  return Session{id, "2024-05-01T10:00:00.000Z",   41,
                 78, {"Plan de energía", "Nagle"}, "AMD Ryzen 7 · 16 GB"};
}

using StateFiles = test::AppFolderTest;

TEST_F(StateFiles, PathsLieInTheApplicationFolder) {
  EXPECT_EQ(core::app_data_dir(), folder_.app_folder());
  EXPECT_EQ(app::store_file().path(), folder_.app_folder() / "store.json");
  EXPECT_EQ(ai::cache_file().path(), folder_.app_folder() / "state.json");
  EXPECT_EQ(safety::applied_state_file().path(), folder_.app_folder() / "applied_state.json");
  EXPECT_EQ(safety::journal_file().path(), folder_.app_folder() / "journal.json");
  // Computing a path creates nothing.
  EXPECT_FALSE(fs::exists(folder_.app_folder()));
}

TEST(AppFolder, FallsBackToTheTemporaryFolderWithoutRoamingData) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the known folder cannot be taken away";
  test::TempDir tmp;
  test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv home("HOME", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", platform::path_to_utf8(tmp.path()));
  EXPECT_EQ(core::app_data_dir(), tmp.path() / "Zuv");
}

TEST_F(StateFiles, StoreIsWrittenIndentedWithEveryKeyInOrder) {
  Store store;
  store.sessions.push_back(session("1714557600000"));
  ASSERT_TRUE(app::store_file().save(store));
  EXPECT_EQ(test::read_file(app::store_file().path()),
            "{\n"
            "  \"version\": 0,\n"
            "  \"api_key\": null,\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"id\": \"1714557600000\",\n"
            "      \"timestamp\": \"2024-05-01T10:00:00.000Z\",\n"
            "      \"score_before\": 41,\n"
            "      \"score_after\": 78,\n"
            "      \"optimizations_applied\": [\n"
            "        \"Plan de energía\",\n"
            "        \"Nagle\"\n"
            "      ],\n"
            "      \"scan_summary\": \"AMD Ryzen 7 · 16 GB\"\n"
            "    }\n"
            "  ],\n"
            "  \"corvel_opt_in\": null\n"
            "}");
  EXPECT_EQ(app::store_file().load(), store);
  // The temporary file is gone once it has replaced store.json.
  EXPECT_FALSE(fs::exists(core::temporary_path(app::store_file().path())));

  store.sessions.clear();
  store.corvel_opt_in = false;
  store.api_key = "sk-x";
  ASSERT_TRUE(app::store_file().save(store));
  EXPECT_EQ(test::read_file(app::store_file().path()),
            "{\n  \"version\": 0,\n  \"api_key\": \"sk-x\",\n  \"sessions\": [],\n"
            "  \"corvel_opt_in\": false\n}");
}

TEST_F(StateFiles, StoreReadingRules) {
  Store with_key;
  with_key.api_key = "k";
  Store version_7;
  version_7.version = 7;
  version_7.corvel_opt_in = true;
  Store version_only;
  version_only.version = 7;
  Store one_session;
  one_session.sessions = {session("1")};
  const std::string session_json =
      R"({"id":"1","timestamp":"2024-05-01T10:00:00.000Z","score_before":41,"score_after":78,)"
      R"("optimizations_applied":["Plan de energía","Nagle"],"scan_summary":"AMD Ryzen 7 · 16 GB"})";
  struct Case {
    const char* name;
    std::string text;
    Store expected;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", Store{}},
      {"byte-order mark", "\xEF\xBB\xBF{\"api_key\":\"k\"}", Store{}},
      {"unknown keys skipped", R"({"theme":{"a":[1,2]},"api_key":"k"})", with_key},
      {"array form, trailing values left off", R"([7])", version_only},
      {"array form, all four", R"([7,null,[],true])", version_7},
      {"white space around", " \n\t{\"version\":7,\"corvel_opt_in\":true} \r\n", version_7},
      {"one good session", "{\"sessions\":[" + session_json + "]}", one_session},
      {"session without scan_summary",
       R"({"api_key":"k","sessions":[{"id":"1","timestamp":"t","score_before":1,)"
       R"("score_after":2,"optimizations_applied":[]}]})",
       Store{}},
      {"duplicate key", R"({"api_key":"k","api_key":"k"})", Store{}},
      {"negative version", R"({"version":-1,"api_key":"k"})", Store{}},
      {"fractional score",
       R"({"sessions":[{"id":"1","timestamp":"t","score_before":1.5,"score_after":2,)"
       R"("optimizations_applied":[],"scan_summary":""}]})",
       Store{}},
      {"version too large", R"({"version":4294967296})", Store{}},
      {"trailing text", R"({"api_key":"k"} x)", Store{}},
      {"not valid UTF-8", "{\"api_key\":\"k\xFF\"}", Store{}},
      {"not JSON", "store", Store{}},
      {"empty file", "", Store{}},
      {"null", "null", Store{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(app::store_file().path(), c.text);
    EXPECT_EQ(app::store_file().load(), c.expected);
  }
  fs::remove(app::store_file().path());
  EXPECT_EQ(app::store_file().load(), Store{});
}

TEST_F(StateFiles, UnknownKeysAreGoneAfterTheNextSave) {
  test::write_file(app::store_file().path(),
                   R"({"theme":"dark","version":3,"corvel_opt_in":true})");
  ASSERT_TRUE(app::store_file().update([](Store& store) { store.api_key.reset(); }));
  EXPECT_EQ(test::read_file(app::store_file().path()),
            "{\n  \"version\": 3,\n  \"api_key\": null,\n  \"sessions\": [],\n"
            "  \"corvel_opt_in\": true\n}");
}

TEST_F(StateFiles, CacheIsWrittenIndentedAndReadBack) {
  ai::OptimizationCache cache;
  cache.hardware_id = "8cores_16384MB";
  cache.history.push_back({1700000000, "30406ea523c53def", true, 0});
  cache.hit_count = 3;
  cache.miss_count = 1;
  cache.pinned_params = {{"vm.swappiness", "10"}};
  ASSERT_TRUE(ai::cache_file().save(cache));
  EXPECT_EQ(test::read_file(ai::cache_file().path()),
            "{\n"
            "  \"version\": \"1.0\",\n"
            "  \"hardware_id\": \"8cores_16384MB\",\n"
            "  \"last_analysis\": null,\n"
            "  \"history\": [\n"
            "    {\n"
            "      \"timestamp\": 1700000000,\n"
            "      \"acp_hash\": \"30406ea523c53def\",\n"
            "      \"used_cache\": true,\n"
            "      \"response_time_ms\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"hit_count\": 3,\n"
            "  \"miss_count\": 1,\n"
            "  \"pinned_params\": {\n"
            "    \"vm.swappiness\": \"10\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(ai::cache_file().load(), cache);
  EXPECT_FALSE(fs::exists(folder_.app_folder() / "state.tmp"));

  cache.last_analysis = ai::CacheEntry{1700000001, "acp", "ef09e0f4895a251d", "{\"a\":1}", 1234};
  ASSERT_TRUE(ai::cache_file().save(cache));
  EXPECT_EQ(ai::cache_file().load(), cache);
}

TEST_F(StateFiles, CacheReadingRules) {
  ai::OptimizationCache no_pins;
  no_pins.version = "2";
  no_pins.hardware_id = "h";
  no_pins.hit_count = 1;
  struct Case {
    const char* name;
    std::string text;
    ai::OptimizationCache expected;
  };
  const std::vector<Case> cases = {
      {"without pinned_params",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":1,"miss_count":0})", no_pins},
      {"without last_analysis, null pins",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":1,"miss_count":0,)"
       R"("pinned_params":{}})",
       no_pins},
      {"array form without pinned_params", R"(["2","h",null,[],1,0])", no_pins},
      {"array form cut before the counters", R"(["2","h",null,[],1])", ai::OptimizationCache{}},
      {"without history", R"({"version":"2","hardware_id":"h","hit_count":1,"miss_count":0})",
       ai::OptimizationCache{}},
      {"counter too large",
       R"({"version":"2","hardware_id":"h","history":[],"hit_count":4294967296,"miss_count":0})",
       ai::OptimizationCache{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(ai::cache_file().path(), c.text);
    EXPECT_EQ(ai::cache_file().load(), c.expected);
  }
}

TEST_F(StateFiles, AppliedStateLaterKeysMayBeAbsent) {
  safety::AppliedState first_eight;
  first_eight.timestamp = 1700000000;
  first_eight.cpu_governor = "balanced";
  first_eight.swappiness = 50;
  first_eight.dirty_ratio = 20;
  first_eight.dirty_background_ratio = 10;
  first_eight.hugepages = "madvise";
  first_eight.numa_balancing = "0";
  first_eight.nr_requests = 64;
  safety::AppliedState all = first_eight;
  all.visual_effects = "performance";
  all.network_throttling = "unlimited";
  all.gpu_hw_scheduling = "on";
  all.menu_show_delay = 200;
  all.hpet_disabled = true;
  all.gamedvr_enabled = true;
  all.sysmain_running = true;
  all.telemetry_level = 1;
  struct Case {
    const char* name;
    std::string text;
    std::optional<safety::AppliedState> expected;
  };
  const std::vector<Case> cases = {
      {"object of the first eight",
       R"({"timestamp":1700000000,"cpu_governor":"balanced","swappiness":50,"dirty_ratio":20,)"
       R"("dirty_background_ratio":10,"hugepages":"madvise","numa_balancing":"0","nr_requests":64})",
       first_eight},
      {"array of the first eight", R"([1700000000,"balanced",50,20,10,"madvise","0",64])",
       first_eight},
      {"array of all sixteen",
       R"([1700000000,"balanced",50,20,10,"madvise","0",64,"performance","unlimited","on",200,)"
       R"(true,true,true,1])",
       all},
      {"array of seven", R"([1700000000,"balanced",50,20,10,"madvise","0"])", std::nullopt},
      {"without nr_requests",
       R"({"timestamp":1700000000,"cpu_governor":"balanced","swappiness":50,"dirty_ratio":20,)"
       R"("dirty_background_ratio":10,"hugepages":"madvise","numa_balancing":"0"})",
       std::nullopt},
      {"swappiness beyond 8 bits", R"([1700000000,"balanced",256,20,10,"madvise","0",64])",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(safety::applied_state_file().path(), c.text);
    EXPECT_EQ(safety::applied_state_file().read(), c.expected);
  }

  ASSERT_TRUE(safety::applied_state_file().save(all));
  EXPECT_EQ(test::read_file(safety::applied_state_file().path()),
            "{\n  \"timestamp\": 1700000000,\n  \"cpu_governor\": \"balanced\",\n"
            "  \"swappiness\": 50,\n  \"dirty_ratio\": 20,\n  \"dirty_background_ratio\": 10,\n"
            "  \"hugepages\": \"madvise\",\n  \"numa_balancing\": \"0\",\n  \"nr_requests\": 64,\n"
            "  \"visual_effects\": \"performance\",\n  \"network_throttling\": \"unlimited\",\n"
            "  \"gpu_hw_scheduling\": \"on\",\n  \"menu_show_delay\": 200,\n"
            "  \"hpet_disabled\": true,\n  \"gamedvr_enabled\": true,\n"
            "  \"sysmain_running\": true,\n  \"telemetry_level\": 1\n}");
  EXPECT_EQ(safety::applied_state_file().read(), all);
}

TEST_F(StateFiles, JournalStatesAreReadByTheirExactNames) {
  struct Case {
    std::string state;
    std::optional<safety::TransactionState> expected;
  };
  const std::vector<Case> cases = {
      {R"("Planned")", safety::TransactionState::kPlanned},
      {R"("Applied")", safety::TransactionState::kApplied},
      {R"("Verified")", safety::TransactionState::kVerified},
      {R"("RolledBack")", safety::TransactionState::kRolledBack},
      {R"("RollbackFailed")", safety::TransactionState::kRollbackFailed},
      {R"({"RolledBack":null})", safety::TransactionState::kRolledBack},
      {R"( { "Applied" : null } )", safety::TransactionState::kApplied},
      {R"("planned")", std::nullopt},
      {R"("ROLLEDBACK")", std::nullopt},
      {R"({"Planned":1})", std::nullopt},
      {R"({"Planned":null,"Applied":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    test::write_file(safety::journal_file().path(),
                     R"({"transactions":[{"ts":5,"state":)" + c.state +
                         R"(,"rollback_filename":"rollback_5.ps1"}]})");
    auto journal = safety::journal_file().read();
    if (c.expected) {
      ASSERT_TRUE(journal);
      ASSERT_EQ(journal->transactions.size(), 1U);
      EXPECT_EQ(journal->transactions[0].state, *c.expected);
      EXPECT_EQ(journal->transactions[0].note, std::nullopt);
    } else {
      EXPECT_EQ(journal, std::nullopt);
    }
  }
  test::write_file(safety::journal_file().path(),
                   R"({"transactions":[[5,"Verified","r.ps1","n"],[6,"Planned","s"]]})");
  auto journal = safety::journal_file().read();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->transactions,
            (std::vector<safety::Transaction>{
                {5, safety::TransactionState::kVerified, "r.ps1", "n"},
                {6, safety::TransactionState::kPlanned, "s", std::nullopt}}));
  EXPECT_EQ(transaction_state_name(safety::TransactionState::kRollbackFailed), "RollbackFailed");
}

TEST(PushHistory, KeepsTheFiftyNewestOldestFirst) {
  auto fixed = test::FixedClock::at_unix_secs(1714557600);
  platform::ScopedClock clock(fixed);
  ai::OptimizationCache cache;
  for (std::uint32_t i = 0; i < 51; ++i)
    ai::push_history(cache, "acp " + std::to_string(i), i % 2, i);
  ASSERT_EQ(cache.history.size(), 50U);
  EXPECT_EQ(cache.history.front(),
            (ai::HistoryRecord{1714557600, core::fingerprint_hash("acp 1"), true, 1}));
  EXPECT_EQ(cache.history.back(),
            (ai::HistoryRecord{1714557600, core::fingerprint_hash("acp 50"), false, 50}));
  // A history already over the limit (a file edited by hand) is cut back too.
  cache.history.resize(60, cache.history.back());
  ai::push_history(cache, "", true, 0);
  ASSERT_EQ(cache.history.size(), 50U);
  EXPECT_EQ(cache.history.back().acp_hash, "30406ea523c53def");
}

TEST_F(StateFiles, FirstSaveCreatesTheMissingFolders) {
  test::ScopedEnv deep("XDG_DATA_HOME",
                       platform::path_to_utf8(folder_.scratch() / "a" / "b" / "c"));
  if (ZUV_TEST_WINDOWS_BUILD) {
    ASSERT_FALSE(fs::exists(core::app_data_dir()));
  } else {
    ASSERT_EQ(core::app_data_dir(), folder_.scratch() / "a" / "b" / "c" / "Zuv");
  }
  EXPECT_EQ(app::store_file().load(), Store{});
  ASSERT_TRUE(ai::cache_file().save(ai::OptimizationCache{}));
  EXPECT_EQ(ai::cache_file().load(), ai::OptimizationCache{});
  EXPECT_TRUE(fs::is_regular_file(ai::cache_file().path()));
}

TEST_F(StateFiles, SaveFailsWhenTheFolderCannotBeCreated) {
  // A file where the application folder should be.
  test::write_file(folder_.app_folder(), "not a folder");
  auto saved = app::store_file().save(Store{});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  Status updated = app::store_file().update([](Store& store) { store.corvel_opt_in = true; });
  ASSERT_FALSE(updated);
  EXPECT_FALSE(updated.error().empty());
  EXPECT_FALSE(ai::cache_file().save(ai::OptimizationCache{}));
  EXPECT_FALSE(safety::applied_state_file().save(safety::AppliedState{}));
  EXPECT_EQ(test::read_file(folder_.app_folder()), "not a folder");
}

TEST_F(StateFiles, FailedRenameKeepsTheOldFileAndLeavesTheTemporaryOne) {
  // store.json is a folder with content, which no file can be renamed over.
  fs::create_directories(app::store_file().path());
  test::write_file(app::store_file().path() / "kept", "old");
  Store store;
  store.corvel_opt_in = true;
  auto saved = app::store_file().save(store);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(test::read_file(app::store_file().path() / "kept"), "old");
  const fs::path temporary = core::temporary_path(app::store_file().path());
  ASSERT_TRUE(fs::is_regular_file(temporary));
  EXPECT_EQ(json::read<Store>(test::read_file(temporary)), store);
}

TEST_F(StateFiles, FailedTemporaryWriteKeepsTheOldFile) {
  Store old;
  old.corvel_opt_in = false;
  ASSERT_TRUE(app::store_file().save(old));
  const std::string before = test::read_file(app::store_file().path());
  fs::create_directories(core::temporary_path(app::store_file().path()));
  auto saved = app::store_file().update([](Store& store) { store.corvel_opt_in = true; });
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(test::read_file(app::store_file().path()), before);
}

TEST(StateFilePaths, TemporaryCopyAndLockLieBesideTheFile) {
  const fs::path store = fs::path("Zuv") / "store.json";
  const std::string pid = std::to_string(platform::current_process_id());
  EXPECT_EQ(core::temporary_path(store), fs::path("Zuv") / ("store." + pid + ".tmp"));
  EXPECT_EQ(core::temporary_path(fs::path("Zuv") / "applied_state.json"),
            fs::path("Zuv") / ("applied_state." + pid + ".tmp"));
  EXPECT_EQ(core::unreadable_copy_path(store), fs::path("Zuv") / "store.json.unreadable");
}

TEST_F(StateFiles, EveryFileKeepsUnreadableBytesOnceBeforeItIsReplaced) {
  struct Case {
    const char* name;
    fs::path path;
    std::function<Status()> save;
  };
  const std::vector<Case> cases = {
      {"store", app::store_file().path(),
       [] { return app::store_file().update([](Store& s) { s.corvel_opt_in = true; }); }},
      {"cache", ai::cache_file().path(),
       [] { return ai::cache_file().update([](ai::OptimizationCache& c) { ++c.hit_count; }); }},
      {"applied state", safety::applied_state_file().path(),
       [] { return safety::applied_state_file().save(safety::AppliedState{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = core::unreadable_copy_path(c.path);
    // Bytes that are not UTF-8, then bytes that are not the record.
    const std::string first = "{\"version\":\xff}";
    test::write_file(c.path, first);
    ASSERT_TRUE(c.save());
    EXPECT_EQ(test::read_file(copy), first);
    const std::string readable = test::read_file(c.path);
    // A readable file leaves no copy behind and does not replace the first.
    ASSERT_TRUE(c.save());
    EXPECT_EQ(test::read_file(copy), first);
    test::write_file(c.path, "[]");
    ASSERT_TRUE(c.save());
    EXPECT_EQ(test::read_file(copy), first);
    EXPECT_EQ(test::read_file(c.path), readable);
    fs::remove(copy);
    // A missing file has nothing to keep.
    fs::remove(c.path);
    ASSERT_TRUE(c.save());
    EXPECT_FALSE(fs::exists(copy));
  }
}

TEST_F(StateFiles, WhatAlreadyStandsWhereTheCopyGoesIsLeftAlone) {
  test::write_file(app::store_file().path(), "\xEF\xBB\xBF{}");
  fs::create_directories(core::unreadable_copy_path(app::store_file().path()) / "x");
  // A folder where the copy would go counts as a copy already there.
  ASSERT_TRUE(app::store_file().update([](Store& s) { s.corvel_opt_in = true; }));
  EXPECT_TRUE(fs::is_directory(core::unreadable_copy_path(app::store_file().path()) / "x"));
  fs::remove_all(core::unreadable_copy_path(app::store_file().path()));
  if (!ZUV_TEST_WINDOWS_BUILD) {
    // A dangling link in its place: still a copy there, never written through.
    fs::create_symlink(folder_.scratch() / "elsewhere",
                       core::unreadable_copy_path(app::store_file().path()));
    test::write_file(app::store_file().path(), "garbage");
    ASSERT_TRUE(app::store_file().update([](Store& s) { s.corvel_opt_in = false; }));
    EXPECT_FALSE(fs::exists(folder_.scratch() / "elsewhere"));
  }
}

TEST_F(StateFiles, ConcurrentUpdatesLoseNothingAndReadersNeverSeeHalfAFile) {
  ASSERT_TRUE(app::store_file().save(Store{}));
  constexpr int kWriters = 50;
  std::atomic<bool> writing{true};
  std::atomic<int> unreadable{0};
  // A reader outside the lock, as another process would read. (On Windows a
  // file open for reading cannot be replaced at all, so there only the
  // program's own, locked loads may run beside its saves.)
  std::thread reader([&] {
    while (writing && !ZUV_TEST_WINDOWS_BUILD) {
      auto text = core::read_text_file(app::store_file().path());
      if (!text || !json::read<Store>(*text)) ++unreadable;
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([i] {
      (void)app::store_file().load();
      ASSERT_TRUE(app::store_file().update(
          [i](Store& s) { s.sessions.push_back(session(std::to_string(i))); }));
      ASSERT_TRUE(ai::cache_file().update([](ai::OptimizationCache& c) { ++c.hit_count; }));
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();

  EXPECT_EQ(unreadable, 0);
  const Store store = app::store_file().load();
  ASSERT_EQ(store.sessions.size(), static_cast<std::size_t>(kWriters));
  std::vector<bool> seen(kWriters);
  for (const Session& s : store.sessions) seen[std::stoul(s.id)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kWriters);
  EXPECT_EQ(ai::cache_file().load().hit_count, static_cast<std::uint32_t>(kWriters));
}

}  // namespace
}  // namespace zuv::app
