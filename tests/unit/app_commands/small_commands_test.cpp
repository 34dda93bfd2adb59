#include "app/commands/small_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "app/state.h"
#include "dispatch/dispatcher.h"
#include "inspect/system_scan.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/post_reboot.h"
#include "safety/rollback_store.h"
#include "support/app_folder.h"
#include "support/fixed_clock.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// Calls a command by name through the dispatcher, as the shell would.
dispatch::Answer call(const std::string& command, const std::string& args_json = "{}") {
  auto args = json::parse_value(args_json);
  EXPECT_TRUE(args) << args_json;
  std::optional<dispatch::Answer> answered;
  const bool handled =
      dispatch::invoke_handler({command, args ? *args : json::Value(),
                                [&](dispatch::Answer a) { answered = std::move(a); }});
  EXPECT_TRUE(handled) << command;
  EXPECT_TRUE(answered) << command << " answered nothing";
  return answered.value_or(error("no answer"));
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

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

class Commands : public ::testing::Test {
 protected:
  test::ScopedAppFolder folder_;
};

// --- run_doctor -------------------------------------------------------------

TEST_F(Commands, DoctorReportsTheLastTransactionByPosition) {
  struct Case {
    const char* name;
    std::optional<std::string> journal;
    std::string answer;
  };
  const std::string none = R"({"has_drift":false,"detail":"Sin transacciones registradas."})";
  auto journal = [](const std::string& items) { return R"({"transactions":[)" + items + "]}"; };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, none},
      {"empty object", "{}", none},
      {"empty list", journal(""), none},
      {"not JSON", "journal", none},
      {"state in the wrong case",
       journal(R"({"ts":5,"state":"planned","rollback_filename":"r.ps1"})"), none},
      {"planned", journal(R"({"ts":1714557600,"state":"Planned","rollback_filename":"r.ps1"})"),
       R"({"has_drift":true,"detail":"Transacción 1714557600 se quedó en 'Planned': nunca )"
       R"(llegó a ejecutarse o el proceso se interrumpió antes de aplicar nada."})"},
      {"applied",
       journal(R"({"ts":7,"state":{"Applied":null},"rollback_filename":"rollback_7.ps1",)"
               R"("note":"n"})"),
       R"({"has_drift":true,"detail":"Transacción 7 quedó en 'Applied' sin verificar — pudo )"
       R"(quedar en estado intermedio. Rollback disponible: rollback_7.ps1"})"},
      {"verified", journal(R"({"ts":8,"state":"Verified","rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: Verified (ts 8)"})j"},
      {"rollback failed", journal(R"({"ts":9,"state":"RollbackFailed","rollback_filename":"y"})"),
       R"({"has_drift":true,"detail":"Transacción 9 falló al revertir automáticamente. )"
       R"(Rollback manual disponible: y"})"},
      {"planned, then rolled back",
       journal(R"({"ts":20,"state":"Planned","rollback_filename":"a"},)"
               R"({"ts":10,"state":"RolledBack","rollback_filename":"b"})"),
       R"j({"has_drift":false,"detail":"Último estado: RolledBack (ts 10)"})j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(journal_path(), ec);
    if (c.journal) write_bytes(journal_path(), *c.journal);
    EXPECT_EQ(call("run_doctor"), c.answer);
  }
}

// --- sessions ---------------------------------------------------------------

TEST_F(Commands, SessionsAreCappedAtTwentyNewestLast) {
  Store store;
  for (int i = 1; i <= 20; ++i) store.sessions.push_back(session(std::to_string(i)));
  store.corvel_opt_in = true;
  ASSERT_TRUE(save_store(store));

  EXPECT_EQ(call("save_session", R"({"session":)" + session_json("21") + "}"), "null");
  const Store saved = load_store();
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
  ASSERT_TRUE(save_store(store));
  // Reading answers every stored session, newest first.
  auto listed = json::read<std::vector<Session>>(call("get_sessions").value_or(""));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 25U);
  EXPECT_EQ(listed->front().id, "25");

  EXPECT_EQ(call("save_session", R"({"session":)" + session_json("new") + "}"), "null");
  std::vector<std::string> expected = numbered(7, 25);
  expected.push_back("new");
  EXPECT_EQ(ids_of(load_store().sessions), expected);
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
  ASSERT_TRUE(save_store(store));
  EXPECT_EQ(call("clear_sessions"), "null");
  store.sessions.clear();
  EXPECT_EQ(load_store(), store);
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
  const auto first = json::read<Store>(test::read_file(store_path()));
  ASSERT_TRUE(first) << first.error();
  const auto first_ids = ids_of(first->sessions);
  EXPECT_EQ(std::set<std::string>(first_ids.begin(), first_ids.end()).size(), kSessionLimit);

  save_concurrently(50, "b");
  const auto second = json::read<Store>(test::read_file(store_path()));
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->sessions.size(), kSessionLimit);
  for (const Session& s : second->sessions) EXPECT_TRUE(s.id.starts_with("b")) << s.id;
  const auto second_ids = ids_of(second->sessions);
  EXPECT_EQ(std::set<std::string>(second_ids.begin(), second_ids.end()).size(), kSessionLimit);
}

TEST_F(Commands, WritingCommandsAnswerTheSaveError) {
  write_bytes(folder_.app_folder(), "a file where the folder should be");
  const auto expected = save_store(Store{});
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
  EXPECT_EQ(load_store().corvel_opt_in, false);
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

// --- cache statistics -------------------------------------------------------

TEST_F(Commands, CacheStatisticsWithoutAFileAreTheDefaults) {
  const std::string defaults =
      R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
      R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
  EXPECT_EQ(call("get_cache_stats"), defaults);
  write_bytes(cache_path(), R"({"version":"1.0","hardware_id":"h","hit_count":3})");
  EXPECT_EQ(call("get_cache_stats"), defaults);
  EXPECT_EQ(test::read_file(cache_path()), R"({"version":"1.0","hardware_id":"h","hit_count":3})");
}

TEST_F(Commands, CacheStatisticsReportTheCache) {
  OptimizationCache cache;
  cache.hardware_id = "8cores_16384MB";
  cache.hit_count = 3;
  cache.miss_count = 1;
  cache.last_analysis = CacheEntry{1714557600, "cpu=8|ram=16", "ef09e0f4895a251d", "{}", 900};
  cache.pinned_params = {{"vm.swappiness", "10"}, {"nvme_scheduler", "mq-deadline"}};
  ASSERT_TRUE(save_cache(cache));
  const std::string before = test::read_file(cache_path());
  EXPECT_EQ(call("get_cache_stats"),
            R"({"hit_count":3,"miss_count":1,"hit_rate":0.75,"last_analysis_timestamp":1714557600,)"
            R"("hardware_id":"8cores_16384MB","last_acp":"cpu=8|ram=16",)"
            R"("pinned_params":{"nvme_scheduler":"mq-deadline","vm.swappiness":"10"}})");
  EXPECT_EQ(test::read_file(cache_path()), before);
}

TEST_F(Commands, HitRateStaysARateNearTheCounterLimit) {
  OptimizationCache cache;
  cache.hit_count = UINT32_MAX;
  cache.miss_count = UINT32_MAX;
  ASSERT_TRUE(save_cache(cache));
  auto stats = call("get_cache_stats");
  ASSERT_TRUE(stats);
  EXPECT_NE(stats->find(R"("hit_rate":0.5,)"), std::string::npos) << *stats;
}

// --- applied state ----------------------------------------------------------

inspect::SystemScan scan_with_queue_depth(std::string depth) {
  inspect::SystemScan scan;
  scan.cpu_governor = "high-performance";
  scan.cpu_cores = 8;
  scan.swappiness = 50;
  scan.dirty_ratio = 5;
  scan.dirty_background_ratio = 10;
  scan.disk_scheduler = "Samsung SSD 980";
  scan.hugepages = "always";
  scan.numa_balancing = "0";
  scan.nvme_queue_depth = std::move(depth);
  scan.visual_effects = "performance";
  scan.network_throttling = "unlimited";
  scan.gpu_hw_scheduling = "on";
  scan.menu_show_delay = 200;
  scan.hpet_disabled = true;
  scan.gamedvr_enabled = false;
  scan.sysmain_running = true;
  scan.telemetry_level = 1;
  return scan;
}

std::string applied_args(const inspect::SystemScan& scan) {
  return R"({"scanJson":)" + json::write_compact(inspect::write_system_scan(scan)) + "}";
}

TEST_F(Commands, AppliedStateRecordsTheScansSettings) {
  auto fixed = test::FixedClock::at_unix_secs(1714557600);
  platform::ScopedClock clock(fixed);
  ASSERT_EQ(call("save_applied_state", applied_args(scan_with_queue_depth("32"))), "null");
  EXPECT_EQ(test::read_file(applied_state_path()),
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
    ASSERT_EQ(call("save_applied_state", applied_args(scan_with_queue_depth(depth))), "null");
    auto state = load_applied_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->nr_requests, expected);
  }
}

TEST_F(Commands, UnreadableScanWritesNothing) {
  write_bytes(applied_state_path(), "previous");
  EXPECT_EQ(call("save_applied_state", R"({"scanJson":"{}"})"),
            error("Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"));
  EXPECT_EQ(call("save_applied_state", R"({"scanJson":"[1]"})"),
            error("Scan JSON inválido: invalid type: integer `1`, expected a string at line 1 "
                  "column 2"));
  EXPECT_EQ(test::read_file(applied_state_path()), "previous");
}

TEST_F(Commands, AppliedStateAnswersTheSystemsTextWhenItCannotWrite) {
  write_bytes(folder_.app_folder(), "a file where the folder should be");
  auto answer = call("save_applied_state", applied_args(scan_with_queue_depth("32")));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(answer.error().find("Scan JSON"), std::string::npos);
}

// --- rollbacks ----------------------------------------------------------------

TEST_F(Commands, ListsRollbacksNewestFirst) {
  EXPECT_EQ(call("list_rollbacks"), "[]");
  for (const char* name :
       {"rollback_60.ps1", "rollback_+42.ps1", "rollback_.ps1", "rollback_abc.ps1",
        "rollback_-5.ps1", "rollback_1714557600.ps1", "readme.txt"}) {
    write_bytes(safety::rollbacks_dir() / name, "#");
  }
  EXPECT_EQ(call("list_rollbacks"),
            R"([{"filename":"rollback_1714557600.ps1","timestamp":1714557600,)"
            R"("date_human":"2024-05-01 10:00"},)"
            R"({"filename":"rollback_60.ps1","timestamp":60,"date_human":"1970-01-01 00:01"},)"
            R"({"filename":"rollback_+42.ps1","timestamp":42,"date_human":"1970-01-01 00:00"}])");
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

TEST(ExportReportWithoutHome, FailsWithTheHomeText) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the profile known folder cannot be taken away";
  test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(call("export_report", R"({"content":"x","filename":"r.txt"})"),
            error("No se pudo determinar el directorio home"));
}

// --- reboot scheduling --------------------------------------------------------

class Reboot : public Commands {
 protected:
  static std::vector<std::string> lines_of(const fs::path& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> scripts() const { return lines_of(powershell_log_); }
  std::vector<std::string> shutdowns() const { return lines_of(shutdown_log_); }
  std::string set_entry() const {
    return safety::runonce_set_command(platform::path_to_utf8(*platform::current_exe_path()));
  }

  test::TempDir logs_;
  fs::path powershell_log_ = logs_.path() / "powershell.log";
  fs::path shutdown_log_ = logs_.path() / "shutdown.log";
  test::ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
  test::ScopedEnv powershell_{"FAKE_POWERSHELL_LOG", platform::path_to_utf8(powershell_log_)};
  test::ScopedEnv shutdown_{"FAKE_SHUTDOWN_LOG", platform::path_to_utf8(shutdown_log_)};
  test::ScopedEnv exit_{"FAKE_SHUTDOWN_EXIT", std::nullopt};
  test::ScopedEnv stderr_{"FAKE_SHUTDOWN_STDERR", std::nullopt};
};

TEST_F(Reboot, SetsTheEntryThenSchedulesTheRestart) {
  EXPECT_EQ(call("reboot_system"), "null");
  EXPECT_EQ(scripts(), std::vector<std::string>{set_entry()});
  EXPECT_EQ(shutdowns(), std::vector<std::string>{
                             "</r></t><60></c><Zuv: reiniciando para aplicar optimizaciones>"});
}

TEST_F(Reboot, AFailingToolLeavesTheEntryAndAnswersItsErrorOutput) {
  test::ScopedEnv code("FAKE_SHUTDOWN_EXIT", "1190");
  test::ScopedEnv text("FAKE_SHUTDOWN_STDERR", "  Ya hay un apagado programado. (1190)\r\n");
  EXPECT_EQ(call("reboot_system"),
            error("No se pudo programar el reinicio: Ya hay un apagado programado. (1190)"));
  EXPECT_EQ(scripts(), std::vector<std::string>{set_entry()});
}

TEST_F(Reboot, AToolThatCannotStartIsReported) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Windows finds the system's own shutdown";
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
  EXPECT_EQ(scripts(), std::vector<std::string>{safety::runonce_remove_command()});
  EXPECT_EQ(shutdowns(), std::vector<std::string>{"</a>"});
}

TEST_F(Reboot, CancelWithNothingPendingStillRemovesTheEntry) {
  test::ScopedEnv code("FAKE_SHUTDOWN_EXIT", "1116");
  EXPECT_EQ(call("cancel_reboot"), error("No se pudo cancelar el reinicio: "));
  EXPECT_EQ(scripts(), std::vector<std::string>{safety::runonce_remove_command()});
  test::ScopedEnv text("FAKE_SHUTDOWN_STDERR", "No hay ningún apagado en curso.\n");
  EXPECT_EQ(call("cancel_reboot"),
            error("No se pudo cancelar el reinicio: No hay ningún apagado en curso."));
}

}  // namespace
}  // namespace zuv::app
