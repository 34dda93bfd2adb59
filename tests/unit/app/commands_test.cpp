#include "app/commands.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app/store.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/app_folder_test.h"
#include "support/command_call.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using test::call;

std::string session_json(const std::string& id) {
  return R"({"id":")" + id +
         R"(","timestamp":"2024-05-01T10:00:00.000Z","score_before":40,"score_after":75,)"
         R"("optimizations_applied":["Plan de energía"],"scan_summary":"8 núcleos"})";
}

Session session(const std::string& id) {
  return Session{id, "2024-05-01T10:00:00.000Z", 40, 75, {"Plan de energía"}, "8 núcleos"};
}

std::vector<std::string> ids_of(const std::vector<Session>& sessions) {
  std::vector<std::string> ids;
  for (const Session& s : sessions) ids.push_back(s.id);
  return ids;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i <= to; ++i) ids.push_back(std::to_string(i));
  return ids;
}

using Commands = test::AppFolderTest;

// --- sessions ---------------------------------------------------------------

TEST_F(Commands, ASaveTheReaderWouldRefuseKeepsTheStoreAsItWas) {
  // A store whose file is exactly as large as the reader takes: "false" in
  // the place of null is one byte too many.
  Store store;
  store.sessions.push_back(session("1"));
  const std::size_t overhead = json::write_pretty(store).size();
  store.sessions[0].scan_summary += std::string(16 * 1024 * 1024 - overhead, 's');
  ASSERT_TRUE(app::store_file().save(store));
  const std::string too_large = "the file would be larger than 16777216 bytes";
  const std::string stored = test::read_file(app::store_file().path());
  EXPECT_EQ(call("set_corvel_opt_in", R"({"value":false})"), error(too_large));
  EXPECT_EQ(test::read_file(app::store_file().path()), stored);
}

TEST_F(Commands, SessionsAreCappedAtTwentyNewestLast) {
  Store store;
  for (int i = 1; i <= 20; ++i) store.sessions.push_back(session(std::to_string(i)));
  store.corvel_opt_in = true;
  ASSERT_TRUE(app::store_file().save(store));

  EXPECT_EQ(call("save_session", R"({"session":)" + session_json("21") + "}"), "null");
  const Store saved = app::store_file().load();
  EXPECT_EQ(ids_of(saved.sessions), numbered(2, 21));
  EXPECT_EQ(saved.sessions.back(), session("21"));
  EXPECT_EQ(saved.corvel_opt_in, true);

  auto listed = call("get_sessions");
  ASSERT_TRUE(listed);
  auto sessions = json::read<std::vector<Session>>(*listed);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 20U);
  EXPECT_EQ(sessions->front().id, "21");
  EXPECT_EQ(sessions->back().id, "2");
}

TEST_F(Commands, HandEditedHistoryOfTwentyFiveIsCutToTwenty) {
  Store store;
  for (int i = 1; i <= 25; ++i) store.sessions.push_back(session(std::to_string(i)));
  ASSERT_TRUE(app::store_file().save(store));
  // Reading answers every stored session, newest first.
  auto listed = json::read<std::vector<Session>>(call("get_sessions").value_or(""));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 25U);
  EXPECT_EQ(listed->front().id, "25");

  EXPECT_EQ(call("save_session", R"({"session":)" + session_json("new") + "}"), "null");
  std::vector<std::string> expected = numbered(7, 25);
  expected.push_back("new");
  EXPECT_EQ(ids_of(app::store_file().load().sessions), expected);
}

TEST_F(Commands, SessionIsStoredUnchanged) {
  // Duplicate ids and scores beyond 100 are the page's business.
  const std::string odd = R"({"id":"1","timestamp":"t","score_before":4000000000,"score_after":0,)"
                          R"("optimizations_applied":[],"scan_summary":"","extra":[1]})";
  ASSERT_EQ(call("save_session", R"({"session":)" + odd + "}"), "null");
  ASSERT_EQ(call("save_session", R"({"session":)" + odd + "}"), "null");
  EXPECT_EQ(call("get_sessions"),
            R"([{"id":"1","timestamp":"t","score_before":4000000000,"score_after":0,)"
            R"("optimizations_applied":[],"scan_summary":""},)"
            R"({"id":"1","timestamp":"t","score_before":4000000000,"score_after":0,)"
            R"("optimizations_applied":[],"scan_summary":""}])");
}

TEST_F(Commands, ClearSessionsKeepsEverythingElse) {
  Store store;
  store.version = 4;
  store.api_key = "sk-x";
  store.corvel_opt_in = false;
  store.sessions = {session("1"), session("2")};
  ASSERT_TRUE(app::store_file().save(store));
  EXPECT_EQ(call("clear_sessions"), "null");
  store.sessions.clear();
  EXPECT_EQ(app::store_file().load(), store);
  EXPECT_EQ(call("get_sessions"), "[]");
}

TEST_F(Commands, ConcurrentSaveSessionsLoseNothing) {
  auto save_concurrently = [](int count, const std::string& prefix) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([i, &prefix] {
        EXPECT_EQ(
            call("save_session", R"({"session":)" + session_json(prefix + std::to_string(i)) + "}"),
            "null");
      });
    }
    for (auto& t : threads) t.join();
  };

  save_concurrently(kSessionLimit, "a");
  const auto first = json::read<Store>(test::read_file(app::store_file().path()));
  ASSERT_TRUE(first) << first.error();
  const auto first_ids = ids_of(first->sessions);
  EXPECT_EQ(std::set<std::string>(first_ids.begin(), first_ids.end()).size(), kSessionLimit);

  save_concurrently(50, "b");
  const auto second = json::read<Store>(test::read_file(app::store_file().path()));
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->sessions.size(), kSessionLimit);
  for (const Session& s : second->sessions) EXPECT_TRUE(s.id.starts_with("b")) << s.id;
  const auto second_ids = ids_of(second->sessions);
  EXPECT_EQ(std::set<std::string>(second_ids.begin(), second_ids.end()).size(), kSessionLimit);
}

TEST_F(Commands, WritingCommandsAnswerTheSaveError) {
  test::write_file(folder_.app_folder(), "a file where the folder should be");
  const auto expected = app::store_file().save(Store{});
  ASSERT_FALSE(expected);
  EXPECT_EQ(call("save_session", R"({"session":)" + session_json("1") + "}"),
            error(expected.error()));
  EXPECT_EQ(call("clear_sessions"), error(expected.error()));
  EXPECT_EQ(call("set_corvel_opt_in", R"({"value":true})"), error(expected.error()));
  // Reading commands still answer the defaults.
  EXPECT_EQ(call("get_sessions"), "[]");
  EXPECT_EQ(call("get_corvel_opt_in"), "null");
}

// --- consent ----------------------------------------------------------------

TEST_F(Commands, ConsentIsNullUntilDecidedAndFalseStaysFalse) {
  EXPECT_EQ(call("get_corvel_opt_in"), "null");
  EXPECT_EQ(call("set_corvel_opt_in", R"({"value":false})"), R"("Corvel desactivado.")");
  EXPECT_EQ(app::store_file().load().corvel_opt_in, false);
  EXPECT_EQ(call("get_corvel_opt_in"), "false");
  EXPECT_EQ(call("set_corvel_opt_in", R"({"value":true})"), R"("Corvel activado.")");
  EXPECT_EQ(call("get_corvel_opt_in"), "true");

  EXPECT_EQ(call("set_corvel_opt_in", R"({"value":"false"})"),
            error("invalid args `value` for command `set_corvel_opt_in`: invalid type: string "
                  "\"false\", expected a boolean"));
  EXPECT_EQ(call("get_corvel_opt_in"), "true");
}

// --- arguments --------------------------------------------------------------

TEST_F(Commands, ArgumentErrorsUseTheShellsText) {
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"save_session", "{}",
       "invalid args `session` for command `save_session`: command save_session missing "
       "required key session"},
      {"save_session", R"({"session":null})",
       "invalid args `session` for command `save_session`: invalid type: null, expected struct "
       "Session"},
      {"save_session",
       R"({"session":{"id":"1","timestamp":"t","score_before":1,"score_after":2,)"
       R"("optimizations_applied":[]}})",
       "invalid args `session` for command `save_session`: missing field `scan_summary`"},
      {"save_session",
       R"({"session":{"id":"1","timestamp":"t","score_before":-1,"score_after":2,)"
       R"("optimizations_applied":[],"scan_summary":""}})",
       "invalid args `session` for command `save_session`: invalid value: integer `-1`, "
       "expected u32"},
      {"export_report", R"({"filename":"r.txt"})",
       "invalid args `content` for command `export_report`: command export_report missing "
       "required key content"},
      {"export_report", R"({"content":"x"})",
       "invalid args `filename` for command `export_report`: command export_report missing "
       "required key filename"},
      {"export_report", R"({"content":1,"filename":"r.txt"})",
       "invalid args `content` for command `export_report`: invalid type: integer `1`, "
       "expected a string"},
      {"save_applied_state", "{}",
       "invalid args `scanJson` for command `save_applied_state`: command save_applied_state "
       "missing required key scanJson"},
      {"save_applied_state", R"({"scanJson":{}})",
       "invalid args `scanJson` for command `save_applied_state`: invalid type: map, expected a "
       "string"},
      {"set_corvel_opt_in", "{}",
       "invalid args `value` for command `set_corvel_opt_in`: command set_corvel_opt_in missing "
       "required key value"},
      {"set_corvel_opt_in", R"({"value":null})",
       "invalid args `value` for command `set_corvel_opt_in`: invalid type: null, expected a "
       "boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(call(c.command, c.args), error(c.error));
  }
  // Nothing ran: no file was written.
  EXPECT_FALSE(fs::exists(folder_.app_folder()));
  // Keys no argument uses are ignored.
  EXPECT_EQ(call("get_sessions", R"({"scanJson":"x"})"), "[]");
}

// --- report export ------------------------------------------------------------

class ExportReport : public Commands {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.profile());
    before_ = listing();
  }
  void TearDown() override {
    std::error_code ec;
    for (const std::string& name : written_) fs::remove(folder_.profile() / name, ec);
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.profile())) {
      names.insert(platform::path_to_utf8(e.path().filename()));
    }
    return names;
  }
  std::string unique(const std::string& name) {
    written_.push_back("zuv-test-" + std::to_string(platform::current_process_id()) + "-" + name);
    return written_.back();
  }
  std::set<std::string> before_;
  std::vector<std::string> written_;
};

TEST_F(ExportReport, WritesTheBytesIntoTheProfileFolder) {
  const std::string name = unique("Zuv_Reporte_2024-05-01.txt");
  const std::string content = "Informe Zuv\r\nPuntuación: 75 → 88\n\"fin\"";
  const auto answer = call("export_report", json::write_compact(json::Value(json::Value::Object{
                                                {"content", content}, {"filename", name}})));
  ASSERT_TRUE(answer) << answer.error();
  const fs::path target = folder_.profile() / name;
  EXPECT_EQ(*answer, json::write_compact(platform::path_to_utf8(target)));
  EXPECT_EQ(test::read_file(target), content);

  // An existing file is replaced whole.
  ASSERT_TRUE(call("export_report", R"({"content":"corto","filename":")" + name + R"("})"));
  EXPECT_EQ(test::read_file(target), "corto");
}

TEST_F(ExportReport, RefusesAnythingButABareFileName) {
  for (const std::string name :
       {"", ".", "..", "..\\evil.txt", "a\\b.txt", "a/b.txt", "/tmp/evil.txt", "C:evil.txt",
        "C:\\evil.txt", "report.txt:stream", "\\\\server\\share\\x"}) {
    SCOPED_TRACE(name);
    auto answer = call("export_report", json::write_compact(json::Value(json::Value::Object{
                                            {"content", "x"}, {"filename", name}})));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Error guardando reporte: ")) << answer.error();
    EXPECT_GT(answer.error().size(), std::string("Error guardando reporte: ").size());
  }
  EXPECT_EQ(listing(), before_);
  EXPECT_FALSE(fs::exists(folder_.profile().parent_path() / "evil.txt"));
}

TEST_F(ExportReport, AWriteFailureCarriesTheSystemsText) {
  const std::string name = unique("folder.txt");
  fs::create_directories(folder_.profile() / name);
  auto answer = call("export_report", R"({"content":"x","filename":")" + name + R"("})");
  std::error_code ec;
  fs::remove(folder_.profile() / name, ec);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Error guardando reporte: ")) << answer.error();
  EXPECT_GT(answer.error().size(), std::string("Error guardando reporte: ").size());
}

TEST_F(ExportReport, NeverWritesThroughANamePlantedInTheProfileFolder) {
  const std::string name = unique("planted.txt");
  const fs::path target = folder_.profile() / name;
  const fs::path precious = folder_.scratch() / "system-file.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string_view reason;
  };
  std::vector<Case> cases = {
      {"a second name of another file", [&] { fs::create_hard_link(precious, target); },
       platform::kSeveralNames},
  };
  if (!ZUV_TEST_WINDOWS_BUILD) {
    cases.push_back({"a symbolic link to another file",
                     [&] { fs::create_symlink(precious, target); }, platform::kNotARegularFile});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(precious, "original");
    c.plant();
    EXPECT_EQ(call("export_report", R"({"content":"overwritten","filename":")" + name + R"("})"),
              error("Error guardando reporte: " + std::string(c.reason)));
    EXPECT_EQ(test::read_file(precious), "original");
    fs::remove(target);
  }
}

#ifndef _WIN32
// A limit on the size of every file this process writes, as a full disk sets
// one: a write past it fails with EFBIG instead of the signal that would end
// the process.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    held_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    held_ = held_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    if (held_) ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  [[nodiscard]] bool held() const { return held_; }

 private:
  rlimit previous_{};
  bool held_ = false;
  void (*previous_handler_)(int) = SIG_DFL;
};
#endif

TEST_F(ExportReport, AFailedWriteKeepsTheOldReportAndLeavesNoTemporary) {
#ifdef _WIN32
  GTEST_SKIP() << "no per-process file size limit to fail a write with";
#else
  const std::string name = unique("full.txt");
  const fs::path target = folder_.profile() / name;
  const std::string old_report = "informe anterior\n" + std::string(4000, 'o');
  test::write_file(target, old_report);
  const std::set<std::string> with_old_report = listing();
  dispatch::Answer answer;
  {
    ScopedFileSizeLimit limit(1024);
    ASSERT_TRUE(limit.held());
    answer = call("export_report", R"({"content":")" + std::string(8192, 'n') +
                                       R"(","filename":")" + name + R"("})");
  }
  EXPECT_EQ(answer, error("Error guardando reporte: File too large"));
  EXPECT_EQ(test::read_file(target), old_report);
  EXPECT_EQ(listing(), with_old_report);
#endif
}

TEST(ExportReportWithoutHome, FailsWithTheHomeText) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the profile known folder cannot be taken away";
  test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(call("export_report", R"({"content":"x","filename":"r.txt"})"),
            error("No se pudo determinar el directorio home"));
}

}  // namespace
}  // namespace zuv::app
