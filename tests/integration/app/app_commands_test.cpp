// The small commands driven the way the page drives them: over the loopback
// bridge of a running `zuv --serve`, against the files of its own
// application folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/post_reboot.h"
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

std::string failed(const std::string& text) { return "error: " + text; }

// `text` as a JSON string.
std::string json_string(std::string_view text) { return json::write_compact(json::Value(text)); }

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string session_json(const std::string& id) {
  return R"({"id":")" + id +
         R"(","timestamp":"2024-05-01T10:00:00.000Z","score_before":40,"score_after":75,)"
         R"("optimizations_applied":["Plan de energía"],"scan_summary":"8 núcleos"})";
}

std::string save_args(const std::string& id) { return R"({"session":)" + session_json(id) + "}"; }

std::vector<std::string> ids_of(const json::Value& sessions) {
  std::vector<std::string> ids;
  if (const auto* list = sessions.as_array()) {
    for (const json::Value& s : *list) {
      const json::Value* id = s.find("id");
      ids.push_back(id != nullptr && id->as_string() != nullptr ? *id->as_string() : "?");
    }
  }
  return ids;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i <= to; ++i) ids.push_back(std::to_string(i));
  return ids;
}

class App : public ::testing::Test {
 protected:
  [[nodiscard]] Reply call(const std::string& command, const std::string& args = "{}") const {
    return zuv_.call(command, args);
  }
  [[nodiscard]] std::string answer(const std::string& command,
                                   const std::string& args = "{}") const {
    return answered(call(command, args));
  }

  ZuvProcess zuv_;
};

// --- sessions -----------------------------------------------------------------

TEST_F(App, AHandEditedHistoryOfTwentyFiveKeepsItsNineteenNewestAndTheNewOne) {
  std::string sessions;
  for (int i = 1; i <= 25; ++i) {
    sessions += (i > 1 ? "," : "") + session_json(std::to_string(i));
  }
  test::write_file(zuv_.app_dir() / "store.json",
                   R"({"version":0,"sessions":[)" + sessions + R"(],"corvel_opt_in":true})");

  // Reading answers every stored session, however many the file holds.
  Reply listed = call("get_sessions");
  ASSERT_TRUE(listed.ok) << answered(listed);
  std::vector<std::string> expected = numbered(1, 25);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids_of(listed.value), expected);

  EXPECT_EQ(answer("save_session", save_args("new")), "null");
  listed = call("get_sessions");
  expected = numbered(7, 25);
  expected.push_back("new");
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids_of(listed.value), expected);
  ASSERT_NE(listed.value.as_array(), nullptr);
  ASSERT_FALSE(listed.value.as_array()->empty());
  EXPECT_EQ(json::write_compact(listed.value.as_array()->front()), session_json("new"));
  EXPECT_EQ(answer("get_corvel_opt_in"), "true");
}

TEST_F(App, ExtraKeysAreIgnored) {
  const std::string with_extra = R"({"id":"x","timestamp":"t","score_before":1,"score_after":2,)"
                                 R"("optimizations_applied":[],"scan_summary":"","extra":[1]})";
  EXPECT_EQ(answer("save_session", R"({"session":)" + with_extra + R"(,"scanJson":"x"})"), "null");
  EXPECT_EQ(answer("get_sessions", R"({"scanJson":"x"})"),
            R"([{"id":"x","timestamp":"t","score_before":1,"score_after":2,)"
            R"("optimizations_applied":[],"scan_summary":""}])");
  EXPECT_EQ(answer("clear_sessions", R"({"session":null})"), "null");
  EXPECT_EQ(answer("get_sessions"), "[]");
}

// Saves one session per id, each on its own thread and connection, and answers
// what each call answered.
std::vector<std::string> save_concurrently(const ZuvProcess& zuv,
                                           const std::vector<std::string>& ids) {
  std::vector<std::string> answers(ids.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        answers[i] = answered(zuv.call("save_session", save_args(ids[i])));
      } catch (const std::exception& e) {
        answers[i] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return answers;
}

std::vector<std::string> prefixed(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

TEST_F(App, ConcurrentSavesLoseNothing) {
  const std::vector<std::string> many = prefixed("m", 50);
  EXPECT_EQ(save_concurrently(zuv_, many), std::vector<std::string>(many.size(), "null"));
  Reply listed = call("get_sessions");
  const std::vector<std::string> kept = ids_of(listed.value);
  EXPECT_EQ(kept.size(), 20U);
  const std::set<std::string> all(many.begin(), many.end());
  const std::set<std::string> kept_set(kept.begin(), kept.end());
  EXPECT_EQ(kept_set.size(), kept.size()) << "a session was stored twice";
  for (const std::string& id : kept) EXPECT_TRUE(all.contains(id)) << id;

  // Exactly as many as the history holds: every one of them must survive.
  EXPECT_EQ(answer("clear_sessions"), "null");
  const std::vector<std::string> twenty = prefixed("t", 20);
  EXPECT_EQ(save_concurrently(zuv_, twenty), std::vector<std::string>(twenty.size(), "null"));
  const std::vector<std::string> stored = ids_of(call("get_sessions").value);
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
            std::set<std::string>(twenty.begin(), twenty.end()));
  EXPECT_EQ(stored.size(), twenty.size());

  auto file = json::parse_value(read_file(zuv_.app_dir() / "store.json"));
  ASSERT_TRUE(file) << file.error();
  ASSERT_NE(file->find("sessions"), nullptr);
  EXPECT_EQ(ids_of(*file->find("sessions")).size(), twenty.size());
}

// --- consent ------------------------------------------------------------------

TEST_F(App, ConsentIsNullUntilDecidedAndFalseStaysFalse) {
  EXPECT_EQ(answer("get_corvel_opt_in"), "null");
  EXPECT_EQ(answer("set_corvel_opt_in", R"({"value":false})"), R"("Corvel desactivado.")");
  EXPECT_EQ(answer("get_corvel_opt_in"), "false");
  auto store = json::parse_value(read_file(zuv_.app_dir() / "store.json"));
  ASSERT_TRUE(store) << store.error();
  ASSERT_NE(store->find("corvel_opt_in"), nullptr);
  EXPECT_EQ(*store->find("corvel_opt_in"), json::Value(false));

  EXPECT_EQ(answer("set_corvel_opt_in", R"({"value":"true"})"),
            failed("invalid args `value` for command `set_corvel_opt_in`: invalid type: string "
                   "\"true\", expected a boolean"));
  EXPECT_EQ(answer("get_corvel_opt_in"), "false");
  EXPECT_EQ(answer("set_corvel_opt_in", R"({"value":true})"), R"("Corvel activado.")");
  EXPECT_EQ(answer("get_corvel_opt_in"), "true");
}

// --- arguments ----------------------------------------------------------------

TEST_F(App, UnreadableArgumentsAnswerTheShellsTextAndChangeNothing) {
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"save_applied_state", "{}",
       "invalid args `scanJson` for command `save_applied_state`: command save_applied_state "
       "missing required key scanJson"},
      {"save_applied_state", R"({"scanJson":1})",
       "invalid args `scanJson` for command `save_applied_state`: invalid type: integer `1`, "
       "expected a string"},
      {"set_corvel_opt_in", R"({"value":"true"})",
       "invalid args `value` for command `set_corvel_opt_in`: invalid type: string \"true\", "
       "expected a boolean"},
      {"set_corvel_opt_in", "{}",
       "invalid args `value` for command `set_corvel_opt_in`: command set_corvel_opt_in missing "
       "required key value"},
      {"save_session", "{}",
       "invalid args `session` for command `save_session`: command save_session missing "
       "required key session"},
      {"save_session",
       R"({"session":{"id":"1","timestamp":"t","score_before":1,"score_after":2,)"
       R"("optimizations_applied":[]}})",
       "invalid args `session` for command `save_session`: missing field `scan_summary`"},
      {"save_session",
       R"({"session":{"id":"1","id":"2","timestamp":"t","score_before":1,"score_after":2,)"
       R"("optimizations_applied":[],"scan_summary":"s"}})",
       "invalid args `session` for command `save_session`: duplicate field `id`"},
      {"export_report", R"({"content":"x"})",
       "invalid args `filename` for command `export_report`: command export_report missing "
       "required key filename"},
      {"export_report", R"({"content":true,"filename":"r.txt"})",
       "invalid args `content` for command `export_report`: invalid type: boolean `true`, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(answer(c.command, c.args), failed(c.error));
  }
  EXPECT_EQ(answer("get_corvel_opt_in"), "null");
  EXPECT_EQ(answer("get_sessions"), "[]");
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "store.json"));
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "applied_state.json"));
}

// --- cache statistics ---------------------------------------------------------

TEST_F(App, CacheStatisticsReportTheCacheFile) {
  const std::string defaults =
      R"({"hit_count":0,"miss_count":0,"hit_rate":0.0,"last_analysis_timestamp":null,)"
      R"("hardware_id":"","last_acp":null,"pinned_params":{}})";
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string stats;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, defaults},
      {"three hits and one miss",
       R"({"version":"1.0","hardware_id":"8cores_16384MB","last_analysis":{"timestamp":1714557600,)"
       R"("acp":"cpu=8|ram=16","acp_hash":"ef09e0f4895a251d","analysis_json":"{}",)"
       R"("response_time_ms":900},"history":[],"hit_count":3,"miss_count":1,)"
       R"("pinned_params":{"vm.swappiness":"10"}})",
       R"({"hit_count":3,"miss_count":1,"hit_rate":0.75,"last_analysis_timestamp":1714557600,)"
       R"("hardware_id":"8cores_16384MB","last_acp":"cpu=8|ram=16",)"
       R"("pinned_params":{"vm.swappiness":"10"}})"},
      {"no analysis yet",
       R"({"version":"1.0","hardware_id":"h","last_analysis":null,"history":[],"hit_count":0,)"
       R"("miss_count":4})",
       R"({"hit_count":0,"miss_count":4,"hit_rate":0.0,"last_analysis_timestamp":null,)"
       R"("hardware_id":"h","last_acp":null,"pinned_params":{}})"},
      {"a required key missing", R"({"version":"1.0","hardware_id":"h","hit_count":3})", defaults},
  };
  const fs::path state = zuv_.app_dir() / "state.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(state, ec);
    if (c.file) test::write_file(state, *c.file);
    EXPECT_EQ(answer("get_cache_stats"), c.stats);
    // Reading the statistics never writes the cache.
    EXPECT_EQ(fs::exists(state), c.file.has_value());
    if (c.file) {
      EXPECT_EQ(read_file(state), *c.file);
    }
  }
}

// --- applied state ------------------------------------------------------------

// A whole scan as the page hands it back, with the queue depth given.
std::string scan_json(std::string_view queue_depth) {
  return R"({"cpu_governor":"high-performance","cpu_cores":8,"swappiness":50,"dirty_ratio":5,)"
         R"("dirty_background_ratio":10,"disk_scheduler":"Samsung SSD 980","audio_server":"WASAPI",)"
         R"("hugepages":"always","numa_balancing":"0","mem_total_mb":16384,)"
         R"("mem_available_mb":8192,"load_avg":"12%","nvme_queue_depth":)" +
         json_string(queue_depth) +
         R"(,"irqbalance_active":false,"on_battery":false,"cpu_min_freq_mhz":800,)"
         R"("cpu_max_freq_mhz":4200,"cpu_model":"AMD Ryzen 7 5800X",)"
         R"("gpu_model":"NVIDIA GeForce RTX 3070","distro_id":"windows",)"
         R"("distro_version":"10.0.19045","kernel_version":"19045","cpu_temp_celsius":45.5,)"
         R"("visual_effects":"performance","network_throttling":"unlimited",)"
         R"("gpu_hw_scheduling":"on","menu_show_delay":200,"hpet_disabled":true,)"
         R"("gamedvr_enabled":false,"sysmain_running":true,"telemetry_level":1,)"
         R"("boot_time_seconds":21.5,"slowest_boot_service":"WSearch"})";
}

TEST_F(App, AppliedStateRecordsTheScanWithTheQueueDepthAsNrRequests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"32", "32"}, {"+32", "32"}, {"32 ", "64"}, {"", "64"}};
  const fs::path file = zuv_.app_dir() / "applied_state.json";
  for (const auto& [depth, nr_requests] : cases) {
    SCOPED_TRACE("nvme_queue_depth \"" + depth + "\"");
    ASSERT_EQ(answer("save_applied_state", R"({"scanJson":)" + json_string(scan_json(depth)) + "}"),
              "null");
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("{\n  \"timestamp\": ")) << text;
    auto state = json::parse_value(text);
    ASSERT_TRUE(state) << state.error();
    ASSERT_NE(state->as_object(), nullptr);
    json::Value::Object members = *state->as_object();
    ASSERT_FALSE(members.empty());
    // The time of saving is the clock's; everything after it is the scan's.
    EXPECT_EQ(members.front().first, "timestamp");
    EXPECT_NE(members.front().second.as_number(), nullptr);
    members.erase(members.begin());
    EXPECT_EQ(json::write_compact(json::Value(members)),
              R"({"cpu_governor":"high-performance","swappiness":50,"dirty_ratio":5,)"
              R"("dirty_background_ratio":10,"hugepages":"always","numa_balancing":"0",)"
              R"("nr_requests":)" +
                  nr_requests +
                  R"(,"visual_effects":"performance","network_throttling":"unlimited",)"
                  R"("gpu_hw_scheduling":"on","menu_show_delay":200,"hpet_disabled":true,)"
                  R"("gamedvr_enabled":false,"sysmain_running":true,"telemetry_level":1})");
  }
}

TEST_F(App, AnUnreadableScanWritesNothing) {
  EXPECT_EQ(answer("save_applied_state", R"({"scanJson":"{}"})"),
            failed("Scan JSON inválido: missing field `cpu_governor` at line 1 column 2"));
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "applied_state.json"));
}

// --- the transaction report ---------------------------------------------------

TEST_F(App, DoctorReportsTheLastTransactionInTheList) {
  struct Case {
    const char* what;
    std::optional<std::string> journal;
    std::string report;
  };
  const std::string none = R"({"has_drift":false,"detail":"Sin transacciones registradas."})";
  auto journal = [](const std::string& items) { return R"({"transactions":[)" + items + "]}"; };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, none},
      {"empty object", "{}", none},
      {"empty list", journal(""), none},
      {"not JSON", "not a journal", none},
      {"planned", journal(R"({"ts":1714557600,"state":"Planned","rollback_filename":"r.ps1"})"),
       R"({"has_drift":true,"detail":"Transacción 1714557600 se quedó en 'Planned': nunca )"
       R"(llegó a ejecutarse o el proceso se interrumpió antes de aplicar nada."})"},
      {"applied",
       journal(R"({"ts":7,"state":"Applied","rollback_filename":"rollback_7.ps1","note":"n"})"),
       R"({"has_drift":true,"detail":"Transacción 7 quedó en 'Applied' sin verificar — pudo )"
       R"(quedar en estado intermedio. Rollback disponible: rollback_7.ps1"})"},
      {"verified", journal(R"({"ts":8,"state":{"Verified":null},"rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: Verified (ts 8)"})j"},
      {"rolled back", journal(R"({"ts":9,"state":"RolledBack","rollback_filename":"x"})"),
       R"j({"has_drift":false,"detail":"Último estado: RolledBack (ts 9)"})j"},
      {"rollback failed",
       journal(R"({"ts":10,"state":"RollbackFailed","rollback_filename":"rollback_10.ps1"})"),
       R"({"has_drift":true,"detail":"Transacción 10 falló al revertir automáticamente. )"
       R"(Rollback manual disponible: rollback_10.ps1"})"},
      {"planned, then rolled back",
       journal(R"({"ts":20,"state":"Planned","rollback_filename":"a"},)"
               R"({"ts":10,"state":"RolledBack","rollback_filename":"b"})"),
       R"j({"has_drift":false,"detail":"Último estado: RolledBack (ts 10)"})j"},
  };
  const fs::path file = zuv_.app_dir() / "journal.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(file, ec);
    if (c.journal) test::write_file(file, *c.journal);
    EXPECT_EQ(answer("run_doctor"), c.report);
  }
}

// --- report export ------------------------------------------------------------

// The profile folder's entries, by name.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(platform::path_to_utf8(entry.path().filename()));
  }
  return names;
}

std::string export_args(const std::string& content, const std::string& filename) {
  return json::write_compact(
      json::Value(json::Value::Object{{"content", content}, {"filename", filename}}));
}

TEST_F(App, ExportRefusesAnythingButABareName) {
  const std::string empty = "Error guardando reporte: el nombre de archivo está vacío";
  const std::string not_bare =
      "Error guardando reporte: el nombre de archivo no puede ser \".\" ni \"..\" ni contener "
      "\"\\\", \"/\" o \":\"";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", empty},       {".", not_bare},   {"..", not_bare},    {"a\\b", not_bare},
      {"a/b", not_bare}, {"c:x", not_bare}, {"..\\x", not_bare}, {"/x", not_bare},
  };
  fs::create_directories(zuv_.profile_dir());
  const std::set<std::string> before = listing(zuv_.profile_dir());
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE("filename \"" + name + "\"");
    EXPECT_EQ(answer("export_report", export_args("x", name)), failed(error));
  }
  EXPECT_EQ(listing(zuv_.profile_dir()), before);
}

TEST_F(App, ExportRefusesControlCharactersAndWindowsDeviceNames) {
  const std::string control =
      "Error guardando reporte: el nombre de archivo no puede contener caracteres de control";
  const std::string device =
      "Error guardando reporte: el nombre de archivo es un nombre reservado de Windows";
  struct Case {
    std::string name;
    bool device;  // refused on Windows only
  };
  const std::vector<Case> cases = {
      {std::string("rep\0.txt", 8), false},
      {std::string(".profile\0.txt", 13), false},
      {"tab\t.txt", false},
      {"line\n", false},
      {"\x1f.txt", false},
      {"del\x7f.txt", false},
      {"c1\xC2\x85.txt", false},
      {"NUL", true},
      {"nul.txt", true},
      {"CON.tar.gz", true},
      {"Aux", true},
      {"prn .txt", true},
      {"COM1.log", true},
      {"lpt9", true},
      {"COM\xC2\xB9.txt", true},
  };
  fs::create_directories(zuv_.profile_dir());
  const std::set<std::string> before = listing(zuv_.profile_dir());
  for (const Case& c : cases) {
    SCOPED_TRACE("filename " + json_string(c.name));
    const std::string reply = answer("export_report", export_args("x", c.name));
    if (!c.device) {
      EXPECT_EQ(reply, failed(control));
    } else if (ZUV_TEST_WINDOWS_BUILD) {
      EXPECT_EQ(reply, failed(device));
    } else {
      // Only a name on Linux: the report is written under it.
      EXPECT_EQ(reply, json_string(platform::path_to_utf8(zuv_.profile_dir() / c.name)));
      std::error_code ec;
      fs::remove(zuv_.profile_dir() / c.name, ec);
    }
  }
  EXPECT_EQ(listing(zuv_.profile_dir()), before);
  // Names that only look like devices are files on both builds.
  for (const std::string name : {"CONSOLE.txt", "COM10.txt", "nul_report.txt", "LPT.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answer("export_report", export_args("x", name)),
              json_string(platform::path_to_utf8(zuv_.profile_dir() / name)));
    std::error_code ec;
    fs::remove(zuv_.profile_dir() / name, ec);
  }
}

TEST_F(App, ExportWritesTheBytesIntoTheProfileAndAnswersTheFullPath) {
  // Wine's profile folder is shared, so the name is this run's own.
  const std::string name =
      "zuv-it-" + std::to_string(platform::current_process_id()) + "-Zuv_Reporte.txt";
  const fs::path target = zuv_.profile_dir() / name;
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } remove{target};

  const std::string content = "Informe Zuv\r\nPuntuación: 75 → 88\n\"fin\"";
  EXPECT_EQ(answer("export_report", export_args(content, name)),
            json_string(platform::path_to_utf8(target)));
  EXPECT_EQ(read_file(target), content);
  // An existing file is replaced whole, not appended to or kept.
  EXPECT_EQ(answer("export_report", export_args("corto", name)),
            json_string(platform::path_to_utf8(target)));
  EXPECT_EQ(read_file(target), "corto");
}

// --- rollbacks ----------------------------------------------------------------

TEST_F(App, ListsTheStoredRollbacksNewestFirst) {
  EXPECT_EQ(answer("list_rollbacks"), "[]");
  // Only "rollback_", an unsigned number (one "+" allowed), ".ps1" is listed.
  for (const char* name :
       {"rollback_60.ps1", "rollback_+42.ps1", "rollback_.ps1", "rollback_abc.ps1",
        "rollback_-5.ps1", "rollback_1714557600.ps1", "rollback_7.txt", "notes.txt"}) {
    test::write_file(zuv_.app_dir() / "rollbacks" / name, "# rollback\n");
  }
  EXPECT_EQ(answer("list_rollbacks"),
            R"([{"filename":"rollback_1714557600.ps1","timestamp":1714557600,)"
            R"("date_human":"2024-05-01 10:00"},)"
            R"({"filename":"rollback_60.ps1","timestamp":60,"date_human":"1970-01-01 00:01"},)"
            R"({"filename":"rollback_+42.ps1","timestamp":42,"date_human":"1970-01-01 00:00"}])");
}

// --- reboot scheduling --------------------------------------------------------

// The program runs the stand-ins of shutdown and PowerShell from the folder
// ZUV_WINDOWS_TOOLS names: the Linux build reads it itself; the Windows build
// starts the system folder's tools, which in the tests' Wine prefix forward
// there.
class Reboot : public ::testing::Test {
 protected:
  // The stand-ins' logs for one started program.
  struct Logs {
    TempDir dir;
    fs::path powershell = dir.path() / "powershell.log";
    fs::path shutdown = dir.path() / "shutdown.log";
    ScopedEnv powershell_env{"FAKE_POWERSHELL_LOG", platform::path_to_utf8(powershell)};
    ScopedEnv shutdown_env{"FAKE_SHUTDOWN_LOG", platform::path_to_utf8(shutdown)};
  };

  // Checks that the script sets the start entry to the program that ran it,
  // however the system spells the program's path.
  static void expect_sets_entry_to_zuv(const std::string& script) {
    const std::string blank = safety::runonce_set_command("");
    const std::size_t at = blank.find("'\"\"'");
    ASSERT_NE(at, std::string::npos) << blank;
    const std::string head = blank.substr(0, at + 2);
    const std::string tail = blank.substr(at + 2);
    ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    const std::string exe = script.substr(head.size(), script.size() - head.size() - tail.size());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(exe), fs::path(ZUV_TEST_ZUV_EXE), ec))
        << exe;
  }

  ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
};

TEST_F(Reboot, RunsShutdownWithTheExactArgumentsAndReportsItsFailure) {
  struct Case {
    const char* what;
    const char* command;
    std::optional<std::string> exit_code;
    std::optional<std::string> error_output;
    std::string answer;
    std::string shutdown;
  };
  const std::string restart = "</r></t><60></c><Zuv: reiniciando para aplicar optimizaciones>";
  const std::vector<Case> cases = {
      {"restart", "reboot_system", std::nullopt, std::nullopt, "null", restart},
      {"restart refused", "reboot_system", "1190", "  Ya hay un apagado programado. (1190)\r\n",
       failed("No se pudo programar el reinicio: Ya hay un apagado programado. (1190)"), restart},
      {"abort", "cancel_reboot", std::nullopt, std::nullopt, "null", "</a>"},
      {"nothing to abort", "cancel_reboot", "1116", "\tNo hay ningún apagado en curso.\n",
       failed("No se pudo cancelar el reinicio: No hay ningún apagado en curso."), "</a>"},
      {"nothing to abort, silently", "cancel_reboot", "1116", std::nullopt,
       failed("No se pudo cancelar el reinicio: "), "</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logs logs;
    ScopedEnv code("FAKE_SHUTDOWN_EXIT", c.exit_code);
    ScopedEnv text("FAKE_SHUTDOWN_STDERR", c.error_output);
    ZuvProcess zuv;
    EXPECT_EQ(answered(zuv.call(c.command)), c.answer);
    EXPECT_EQ(lines_of(logs.shutdown), std::vector<std::string>{c.shutdown});
    // The start entry is set before the restart is asked for and stays when
    // the tool fails; cancelling removes it whatever the tool answers.
    const std::vector<std::string> scripts = lines_of(logs.powershell);
    ASSERT_EQ(scripts.size(), 1U);
    if (std::string(c.command) == "reboot_system") {
      expect_sets_entry_to_zuv(scripts.front());
    } else {
      EXPECT_EQ(scripts.front(), safety::runonce_remove_command());
    }
  }
}

TEST_F(Reboot, AMissingToolIsReported) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the system folder always holds a shutdown";
  TempDir empty;
  ScopedEnv no_tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(empty.path()));
  ZuvProcess zuv;
  EXPECT_EQ(answered(zuv.call("reboot_system")),
            failed("No se pudo programar el reinicio: No such file or directory"));
  EXPECT_EQ(answered(zuv.call("cancel_reboot")),
            failed("No se pudo cancelar el reinicio: No such file or directory"));
}

}  // namespace
}  // namespace zuv::test
