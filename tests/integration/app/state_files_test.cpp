// The state files as a careful user, a hostile local process or a second copy
// of the program can leave them, driven over the bridge of `zuv --serve`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

std::string session_json(const std::string& id) {
  return R"({"id":")" + id +
         R"(","timestamp":"2024-05-01T10:00:00.000Z","score_before":40,"score_after":75,)"
         R"("optimizations_applied":["Plan de energía"],"scan_summary":"8 núcleos"})";
}

std::size_t session_count(const Reply& reply) {
  const auto* list = reply.value.as_array();
  return reply.ok && list != nullptr ? list->size() : 0;
}

constexpr const char* kDefaultCacheStats =
    R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
    R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
constexpr const char* kNoTransactions =
    R"({"has_drift":false,"detail":"Sin transacciones registradas."})";

TEST(StateFiles, AFolderInPlaceOfEachFileReadsAsItsDefaultAndTheProgramLivesOn) {
  ZuvProcess zuv;
  for (const char* name : {"store.json", "state.json", "journal.json", "applied_state.json"}) {
    fs::create_directories(zuv.app_dir() / name);
  }
  const std::vector<std::pair<std::string, std::string>> reads = {
      {"get_sessions", "[]"},
      {"get_corvel_opt_in", "null"},
      {"get_cache_stats", kDefaultCacheStats},
      {"run_doctor", kNoTransactions},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [command, expected] : reads) {
      SCOPED_TRACE(command);
      EXPECT_EQ(answered(zuv.call(command)), expected);
    }
  }
  // A change cannot replace a folder: its answer is the system's text.
  const Reply saved = zuv.call("set_corvel_opt_in", R"({"value":true})");
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.error.empty());
  EXPECT_TRUE(fs::is_directory(zuv.app_dir() / "store.json"));
}

TEST(StateFiles, SpecialFilesReadAsUnreadableWithoutBlocking) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "FIFOs and /dev are POSIX";
  ZuvProcess zuv;
  fs::create_directories(zuv.app_dir());
  fs::create_symlink("/dev/zero", zuv.app_dir() / "store.json");
  fs::create_symlink("/dev/urandom", zuv.app_dir() / "journal.json");
  platform::ProcessSpec mkfifo{"mkfifo", {platform::path_to_utf8(zuv.app_dir() / "state.json")}};
  auto made = platform::spawn(mkfifo);
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ((*made)->wait_with_output()->exit_code, 0);
  ASSERT_TRUE(fs::is_fifo(zuv.app_dir() / "state.json"));

  EXPECT_EQ(answered(zuv.call("get_sessions")), "[]");
  EXPECT_EQ(answered(zuv.call("get_cache_stats")), kDefaultCacheStats);
  EXPECT_EQ(answered(zuv.call("run_doctor")), kNoTransactions);
  EXPECT_EQ(answered(zuv.call("get_corvel_opt_in")), "null");
}

TEST(StateFiles, TwoCopiesSharingOneFolderLoseNoAcknowledgedSession) {
  ZuvProcess first;
  ZuvProcess second(ZuvProcess::SharingFoldersWith{first});
  const ZuvProcess* copies[2] = {&first, &second};
  constexpr int kSaves = 20;  // the session limit: none is cut off
  std::atomic<int> acknowledged{0};
  std::atomic<bool> saving{true};
  std::atomic<int> shrank{0};
  std::vector<std::string> failures(kSaves);

  // Each copy also reads while the saves run: what one sees never shrinks.
  std::vector<std::thread> readers;
  for (const ZuvProcess* copy : copies) {
    readers.emplace_back([&, copy] {
      std::size_t seen = 0;
      while (saving) {
        const std::size_t now = session_count(copy->call("get_sessions"));
        if (now < seen) ++shrank;
        seen = std::max(seen, now);
      }
    });
  }
  std::vector<std::thread> savers;
  for (int i = 0; i < kSaves; ++i) {
    savers.emplace_back([&, i] {
      const Reply reply = copies[i % 2]->call(
          "save_session", R"({"session":)" + session_json(std::to_string(i)) + "}");
      if (answered(reply) == "null") {
        ++acknowledged;
      } else {
        failures[i] = answered(reply);
      }
    });
  }
  for (auto& t : savers) t.join();
  saving = false;
  for (auto& t : readers) t.join();

  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(acknowledged, kSaves);
  EXPECT_EQ(shrank, 0);
  for (const ZuvProcess* copy : copies) {
    const Reply listed = copy->call("get_sessions");
    ASSERT_TRUE(listed.ok) << listed.error;
    std::vector<std::string> ids;
    for (const json::Value& s : *listed.value.as_array()) ids.push_back(*s.find("id")->as_string());
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kSaves; ++i) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
  }
}

TEST(StateFiles, AnUnreadableStoreIsKeptBesideItBeforeItIsReplaced) {
  ZuvProcess zuv;
  std::string sessions;
  for (int i = 1; i <= 5; ++i) sessions += (i > 1 ? "," : "") + session_json(std::to_string(i));
  // A byte-order mark is not white space: the file does not read.
  const std::string original =
      "\xEF\xBB\xBF{\"version\":0,\"api_key\":\"sk-ant-kept\",\"sessions\":[" + sessions +
      "],\"corvel_opt_in\":false}";
  const fs::path store = zuv.app_dir() / "store.json";
  const fs::path kept = zuv.app_dir() / "store.json.unreadable";
  test::write_file(store, original);

  EXPECT_EQ(answered(zuv.call("get_sessions")), "[]");
  EXPECT_FALSE(fs::exists(kept)) << "reading changes nothing";
  EXPECT_EQ(answered(zuv.call("set_corvel_opt_in", R"({"value":true})")), R"("Corvel activado.")");
  // The file is the default plus the change, as before; its old bytes are kept.
  EXPECT_EQ(read_file(store),
            "{\n  \"version\": 0,\n  \"api_key\": null,\n  \"sessions\": [],\n"
            "  \"corvel_opt_in\": true\n}");
  EXPECT_EQ(read_file(kept), original);

  // A readable file is replaced without touching the copy, and a later
  // unreadable one never overwrites it.
  EXPECT_EQ(answered(zuv.call("set_corvel_opt_in", R"({"value":false})")),
            R"("Corvel desactivado.")");
  test::write_file(store, "not json");
  EXPECT_EQ(answered(zuv.call("clear_sessions")), "null");
  EXPECT_EQ(read_file(kept), original);
  EXPECT_EQ(answered(zuv.call("get_corvel_opt_in")), "null");
}

}  // namespace
}  // namespace zuv::test
