// The application's commands driven the way the page drives them: over the loopback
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
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

// The answer expected from a call that fails: the error text with "error: " in front of it.
std::string failed(const std::string& text) { return "error: " + text; }

// `text` as a JSON string.
std::string json_string(std::string_view text) { return json::write_compact(json::Value(text)); }

// A session in the field order the server writes back, so whole replies can be compared as
// strings, as the front-of-history check in the first session test does.
std::string session_json(const std::string& id) {
  return R"({"id":")" + id +
         R"(","timestamp":"2024-05-01T10:00:00.000Z","score_before":40,"score_after":75,)"
         R"("optimizations_applied":["Plan de energía"],"scan_summary":"8 núcleos"})";
}

std::string save_args(const std::string& id) { return R"({"session":)" + session_json(id) + "}"; }

// Collects the ids in order. An entry without a string id shows up as "?", and anything other than
// an array gives an empty list.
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

// Both ends are included, so numbered(7, 25) gives the 19 ids "7" through "25".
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
  // The file holds ids 1 through 25 in that order. get_sessions answers them reversed, with the
  // last entry in the file first.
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

  // Saving into a history of 25 keeps the newest 19 (7 through 25) plus the new one, for 20 in
  // all. The six oldest, 1 through 6, are dropped.
  EXPECT_EQ(answer("save_session", save_args("new")), "null");
  listed = call("get_sessions");
  expected = numbered(7, 25);
  expected.push_back("new");
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids_of(listed.value), expected);
  ASSERT_NE(listed.value.as_array(), nullptr);
  ASSERT_FALSE(listed.value.as_array()->empty());
  // The new session comes back first and unchanged, and rewriting the store keeps the opt-in flag
  // from the hand-edited file.
  EXPECT_EQ(json::write_compact(listed.value.as_array()->front()), session_json("new"));
  EXPECT_EQ(answer("get_corvel_opt_in"), "true");
}

// Each session carries a 9,000,000-byte summary. One fits, but two would make the file over
// 18,000,000 bytes, past the 16777216-byte limit. The failed save must leave the first session,
// the opt-in and only the store and its lock in the folder, with no leftover file.
TEST_F(App, ASaveThatWouldOutgrowWhatTheReaderTakesFailsAndKeepsTheHistory) {
  EXPECT_EQ(answer("set_corvel_opt_in", R"({"value":true})"), json_string("Corvel activado."));
  const std::string summary(9 * 1000 * 1000, 's');
  const auto big = [&](const std::string& id) {
    return R"({"session":{"id":")" + id +
           R"(","timestamp":"t","score_before":1,"score_after":2,"optimizations_applied":[],)"
           R"("scan_summary":")" +
           summary + R"("}})";
  };
  EXPECT_EQ(answer("save_session", big("first")), "null");
  EXPECT_EQ(answer("save_session", big("second")),
            failed("the file would be larger than 16777216 bytes"));

  const Reply listed = call("get_sessions");
  ASSERT_TRUE(listed.ok) << answered(listed);
  EXPECT_EQ(ids_of(listed.value), std::vector<std::string>{"first"});
  EXPECT_EQ(answer("get_corvel_opt_in"), "true");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(zuv_.app_dir())) {
    names.insert(platform::path_to_utf8(e.path().filename()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"store.json", "store.json.lock"}));
}

// Unknown keys inside the session and unknown arguments to any command are accepted. The stored
// session drops "extra".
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
  // The answers are sized up front so each thread writes only its own slot. An exception is caught
  // and kept as its message, because one escaping a std::thread would end the whole test run.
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
  // The threads must be joined before returning, since they hold references to answers and ids.
  for (std::thread& t : threads) t.join();
  return answers;
}

std::vector<std::string> prefixed(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

// Fifty saves race at once. Every one must answer null, exactly 20 must be kept with none twice,
// and each kept id must be one that was sent.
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
  // With exactly 20 racing saves, the cap drops nothing, so losing any one of them would show up
  // as a missing id.
  const std::vector<std::string> twenty = prefixed("t", 20);
  EXPECT_EQ(save_concurrently(zuv_, twenty), std::vector<std::string>(twenty.size(), "null"));
  const std::vector<std::string> stored = ids_of(call("get_sessions").value);
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()),
            std::set<std::string>(twenty.begin(), twenty.end()));
  EXPECT_EQ(stored.size(), twenty.size());

  // The file itself is checked too, not only what get_sessions answers.
  auto file = json::parse_value(read_file(zuv_.app_dir() / "store.json"));
  ASSERT_TRUE(file) << file.error();
  ASSERT_NE(file->find("sessions"), nullptr);
  EXPECT_EQ(ids_of(*file->find("sessions")).size(), twenty.size());
}

// --- consent ------------------------------------------------------------------

TEST_F(App, ConsentIsNullUntilDecidedAndFalseStaysFalse) {
  // Consent answers null before any choice, and a false choice is stored as a JSON boolean false.
  EXPECT_EQ(answer("get_corvel_opt_in"), "null");
  EXPECT_EQ(answer("set_corvel_opt_in", R"({"value":false})"), R"("Corvel desactivado.")");
  EXPECT_EQ(answer("get_corvel_opt_in"), "false");
  auto store = json::parse_value(read_file(zuv_.app_dir() / "store.json"));
  ASSERT_TRUE(store) << store.error();
  ASSERT_NE(store->find("corvel_opt_in"), nullptr);
  EXPECT_EQ(*store->find("corvel_opt_in"), json::Value(false));

  // A string "true" is rejected by type, and the earlier false stays in place.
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
  // Each error names the argument and the command, then the reason: a wrong type, a missing key, a
  // missing field or a duplicate field in the session.
  const std::vector<Case> cases = {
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
  // No failed call created the store or changed consent or history.
  EXPECT_EQ(answer("get_corvel_opt_in"), "null");
  EXPECT_EQ(answer("get_sessions"), "[]");
  EXPECT_FALSE(fs::exists(zuv_.app_dir() / "store.json"));
}

// --- report export ------------------------------------------------------------

// The profile folder's entries, by name.
std::set<std::string> listing(const fs::path& folder) {
  // The error_code overload makes a missing folder list as empty instead of throwing.
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(platform::path_to_utf8(entry.path().filename()));
  }
  return names;
}

// Built through the JSON writer so names holding quotes, backslashes or control characters arrive
// escaped.
std::string export_args(const std::string& content, const std::string& filename) {
  return json::write_compact(
      json::Value(json::Value::Object{{"content", content}, {"filename", filename}}));
}

TEST_F(App, ExportRefusesAnythingButABareName) {
  const std::string empty = "Error guardando reporte: el nombre de archivo está vacío";
  const std::string not_bare =
      "Error guardando reporte: el nombre de archivo no puede ser \".\" ni \"..\" ni contener "
      "\"\\\", \"/\" o \":\"";
  // Refused are an empty name, "." and "..", and any name containing a backslash, slash or colon,
  // wherever it appears.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", empty},       {".", not_bare},   {"..", not_bare},    {"a\\b", not_bare},
      {"a/b", not_bare}, {"c:x", not_bare}, {"..\\x", not_bare}, {"/x", not_bare},
  };
  // The folder must exist so the before and after listings compare real contents.
  fs::create_directories(zuv_.profile_dir());
  const std::set<std::string> before = listing(zuv_.profile_dir());
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE("filename \"" + name + "\"");
    EXPECT_EQ(answer("export_report", export_args("x", name)), failed(error));
  }
  // No refused name left a file behind.
  EXPECT_EQ(listing(zuv_.profile_dir()), before);
}

TEST_F(App, ExportRefusesControlCharactersAndWindowsDeviceNames) {
  const std::string control =
      "Error guardando reporte: el nombre de archivo no puede contener caracteres de control";
  const std::string device =
      "Error guardando reporte: el nombre de archivo es un nombre reservado de Windows";
  struct Case {
    std::string name;
    // A device name is refused on Windows only. On Linux it is an ordinary name, and the report is
    // written under it.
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
      // Removing the written file keeps the listing check below equal to the one taken before the
      // loop.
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
  // Remove deletes the target when the test's scope ends, however it ends, so nothing is left
  // behind in the shared profile folder.
  const fs::path target = zuv_.profile_dir() / name;
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } remove{target};

  // A CRLF, non-ASCII text and quotes show the bytes are written unchanged, with no newline
  // translation or re-encoding.
  const std::string content = "Informe Zuv\r\nPuntuación: 75 → 88\n\"fin\"";
  EXPECT_EQ(answer("export_report", export_args(content, name)),
            json_string(platform::path_to_utf8(target)));
  EXPECT_EQ(read_file(target), content);
  // An existing file is replaced whole, not appended to or kept.
  EXPECT_EQ(answer("export_report", export_args("corto", name)),
            json_string(platform::path_to_utf8(target)));
  EXPECT_EQ(read_file(target), "corto");
}

}  // namespace
}  // namespace zuv::test
