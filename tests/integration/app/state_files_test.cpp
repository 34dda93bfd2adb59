// The state files as a careful user, a hostile local process or a second copy
// of the program can leave them, driven over the bridge of `zuv --serve`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "inspect/system_scan.h"
#include "json/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "safety/applied_state.h"
#include "support/sample_scan.h"
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

constexpr bool kWindows = ZUV_TEST_WINDOWS_BUILD != 0;

std::string stored_session_json(const std::string& id) {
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

// A whole scan unlike the default record: compared with a record that was
// read, it would list lost settings.
std::string scan_args() {
  json::Value args;
  args.set("scanJson", inspect::write_system_scan(sample_scan()));
  return json::write_compact(args);
}

TEST(StateFiles, AFolderInPlaceOfEachFileReadsAsItsDefaultAndTheProgramLivesOn) {
  ZuvProcess zuv;
  for (const char* name : {"store.json", "state.json", "journal.json", "applied_state.json"}) {
    fs::create_directories(zuv.app_dir() / name);
  }
  struct Read {
    std::string command, args, expected;
  };
  const std::vector<Read> reads = {
      {"get_sessions", "{}", "[]"},
      {"get_corvel_opt_in", "{}", "null"},
      {"get_cache_stats", "{}", kDefaultCacheStats},
      {"run_doctor", "{}", kNoTransactions},
      {"check_post_reboot", scan_args(), "[]"},  // as with nothing recorded
  };
  for (int round = 0; round < 2; ++round) {
    for (const Read& read : reads) {
      SCOPED_TRACE(read.command);
      EXPECT_EQ(answered(zuv.call(read.command, read.args)), read.expected);
    }
  }
  // A change cannot replace a folder: its answer is the system's text, the
  // same on every try.
  const std::vector<std::pair<std::string, std::string>> saves = {
      {"set_corvel_opt_in", R"({"value":true})"},
      {"save_applied_state", scan_args()},
  };
  for (const auto& [command, args] : saves) {
    SCOPED_TRACE(command);
    const Reply saved = zuv.call(command, args);
    EXPECT_EQ(saved.status, 200U);
    EXPECT_FALSE(saved.ok);
    if (kWindows) {
      EXPECT_FALSE(saved.error.empty());
    } else {
      EXPECT_EQ(saved.error, "Is a directory");
    }
    EXPECT_EQ(answered(zuv.call(command, args)), "error: " + saved.error);
  }
  for (const char* name : {"store.json", "applied_state.json"}) {
    EXPECT_TRUE(fs::is_directory(zuv.app_dir() / name)) << name;
  }
}

TEST(StateFiles, SpecialFilesReadAsUnreadableWithoutBlocking) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "FIFOs and /dev are POSIX";
  ZuvProcess zuv;
  fs::create_directories(zuv.app_dir());
  const auto fifo = [&](const fs::path& path) {
    platform::ProcessSpec mkfifo{"mkfifo", {platform::path_to_utf8(path)}};
    auto made = platform::spawn(mkfifo);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ((*made)->wait_with_output()->exit_code, 0);
    ASSERT_TRUE(fs::is_fifo(path));
  };
  const auto link_to = [](const char* target) {
    return [target](const fs::path& path) { fs::create_symlink(target, path); };
  };
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> plant;
    std::string command, args, expected;
  };
  const std::vector<Case> cases = {
      {"store.json", link_to("/dev/zero"), "get_sessions", "{}", "[]"},
      {"store.json", link_to("/dev/zero"), "get_corvel_opt_in", "{}", "null"},
      {"journal.json", link_to("/dev/urandom"), "run_doctor", "{}", kNoTransactions},
      {"applied_state.json", link_to("/dev/zero"), "check_post_reboot", scan_args(), "[]"},
      {"state.json", fifo, "get_cache_stats", "{}", kDefaultCacheStats},
      {"store.json", fifo, "get_sessions", "{}", "[]"},
  };
  // A read that blocks would stop every later window command: the limit
  // turns that into a failure of this test alone.
  constexpr std::chrono::seconds kSafetyNet(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " for " + c.command);
    const fs::path path = zuv.app_dir() / c.file;
    fs::remove(path);
    c.plant(path);
    EXPECT_EQ(answered(zuv.call(c.command, c.args, kSafetyNet)), c.expected);
  }
  // The FIFO left at store.json is replaced by the first write.
  EXPECT_EQ(answered(zuv.call("set_corvel_opt_in", R"({"value":true})", kSafetyNet)),
            R"("Corvel activado.")");
  EXPECT_EQ(answered(zuv.call("get_corvel_opt_in", "{}", kSafetyNet)), "true");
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
          "save_session", R"({"session":)" + stored_session_json(std::to_string(i)) + "}");
      if (answered(reply) == "null") {
        ++acknowledged;
      } else {
        failures[i] = answered(reply);
      }
    });
  }
  // A reader from outside sees the file on disk whole or not at all.
  std::atomic<int> torn{0};
  std::string first_torn;
  readers.emplace_back([&] {
    const fs::path store = first.app_dir() / "store.json";
    while (saving) {
      auto bytes = platform::read_whole_file(store);
      if (!bytes) continue;
      auto document = json::parse_value(*bytes);
      const json::Value* sessions = document ? document->find("sessions") : nullptr;
      if (sessions == nullptr || sessions->as_array() == nullptr) {
        if (torn++ == 0) first_torn = *bytes;
      }
      // On Windows an open file cannot be replaced: leave the saves room.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (auto& t : savers) t.join();
  saving = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0) << "first torn read: " << first_torn;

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
  for (int i = 1; i <= 5; ++i)
    sessions += (i > 1 ? "," : "") + stored_session_json(std::to_string(i));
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

TEST(StateFiles, AnUnreadableAppliedStateIsKeptBesideItBeforeItIsReplaced) {
  ZuvProcess zuv;
  // A record that would read but for the bytes around it, and that differs
  // from the scan compared with it: read, it would list a lost setting.
  inspect::SystemScan other = sample_scan();
  other.cpu_governor = "powersave";
  const std::string record = json::write_pretty(safety::applied_state_of(other, 1700000000));
  const fs::path file = zuv.app_dir() / "applied_state.json";
  const fs::path kept = zuv.app_dir() / "applied_state.json.unreadable";
  std::string not_utf8 = record;
  not_utf8.replace(not_utf8.find("powersave"), 9, "power\xFFsave");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a byte-order mark", "\xEF\xBB\xBF" + record},
      {"a byte that is not UTF-8", not_utf8},
      {"a record cut short", record.substr(0, record.size() / 2)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::error_code ignored;
    fs::remove(kept, ignored);
    write_file(file, bytes);
    EXPECT_EQ(answered(zuv.call("check_post_reboot", scan_args())), "[]");
    EXPECT_FALSE(fs::exists(kept)) << "reading changes nothing";

    EXPECT_EQ(answered(zuv.call("save_applied_state", scan_args())), "null");
    EXPECT_EQ(read_file(kept), bytes);
    auto saved = json::read<safety::AppliedState>(read_file(file));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->cpu_governor, "high-performance");
  }
}

TEST(StateFiles, AHugeStoreIsKeptAsideUnreadWhileEveryCommandAnswers) {
  ZuvProcess zuv;
  const fs::path store = zuv.app_dir() / "store.json";
  const fs::path kept = zuv.app_dir() / "store.json.unreadable";
  write_file(store, "{\"version\":0}");
  // Sparse: three gigabytes that are never written, nor ever read.
  constexpr std::uintmax_t kHuge = 3ULL << 30;
  fs::resize_file(store, kHuge);
  // The limit is a safety net: a store read whole would take far longer.
  constexpr std::chrono::seconds kSafetyNet(30);
  EXPECT_EQ(answered(zuv.call("get_sessions", "{}", kSafetyNet)), "[]");
  EXPECT_EQ(answered(zuv.call("set_corvel_opt_in", R"({"value":false})", kSafetyNet)),
            R"("Corvel desactivado.")");
  EXPECT_EQ(fs::file_size(kept), kHuge);
  EXPECT_EQ(answered(zuv.call("get_corvel_opt_in", "{}", kSafetyNet)), "false");
}

TEST(StateFiles, AStoreThatCannotBeOpenedIsMovedAsideBeforeItIsReplaced) {
  ZuvProcess zuv;
  const fs::path store = zuv.app_dir() / "store.json";
  const fs::path kept = zuv.app_dir() / "store.json.unreadable";
  std::string sessions;
  for (int i = 1; i <= 5; ++i)
    sessions += (i > 1 ? "," : "") + stored_session_json(std::to_string(i));
  const std::string original =
      R"({"version":0,"api_key":"sk-ant-kept","sessions":[)" + sessions + "]}";
  write_file(store, original);
  fs::permissions(store, fs::perms::owner_write);
  if (std::ifstream(store).is_open()) {
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write);
    GTEST_SKIP() << "this account reads a file without read permission";
  }
  EXPECT_EQ(answered(zuv.call("get_sessions")), "[]");
  EXPECT_EQ(answered(zuv.call("set_corvel_opt_in", R"({"value":false})")),
            R"("Corvel desactivado.")");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(kept), original);
}

TEST(StateFiles, AtStartLeftoversOfEndedCopiesGoAndThoseOfARunningCopyStay) {
  ZuvProcess first;
  const std::string ended = std::to_string(ended_process_id());
  const std::string running = std::to_string(first.pid());
  const fs::path run_dir = first.local_dir() / "Zuv" / "run";
  const fs::path rollbacks = first.app_dir() / "rollbacks";
  const auto leftovers = [&](const std::string& pid) {
    const std::string tag = "1714557600_" + pid + "_1";
    return std::vector<fs::path>{
        first.app_dir() / ("store." + pid + ".tmp"), first.app_dir() / ("state." + pid + ".tmp"),
        rollbacks / ("rollback_" + tag + ".tmp"),    run_dir / ("zuv_" + tag + ".ps1"),
        run_dir / ("zuv_rollback_" + tag + ".ps1"),  run_dir / ("zuv_" + tag + "_wrap.ps1"),
        run_dir / ("zuv_" + tag + "_out.txt")};
  };
  for (const fs::path& file : leftovers(ended)) write_file(file, "x");
  for (const fs::path& file : leftovers(running)) write_file(file, "x");
  write_file(rollbacks / "rollback_1714557600.ps1", "Write-Host 'x'\n");

  ZuvProcess second(ZuvProcess::SharingFoldersWith{first});
  for (const fs::path& file : leftovers(ended)) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : leftovers(running)) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(rollbacks / "rollback_1714557600.ps1"));
  // On Windows the run folder is Wine's own, which later suites share.
  std::error_code ignored;
  for (const fs::path& file : leftovers(running)) fs::remove(file, ignored);
}

}  // namespace
}  // namespace zuv::test
