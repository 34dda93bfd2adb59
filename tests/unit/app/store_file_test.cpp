#include "app/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/state_file.h"
#include "support/app_folder_test.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

Session stored_session(std::string id) {
  return Session{id, "2024-05-01T10:00:00.000Z",   41,
                 78, {"Plan de energía", "Nagle"}, "AMD Ryzen 7 · 16 GB"};
}

using StoreFile = test::AppFolderTest;

TEST_F(StoreFile, LiesInTheApplicationFolder) {
  EXPECT_EQ(store_file().path(), folder_.app_folder() / "store.json");
  // Computing a path creates nothing.
  EXPECT_FALSE(fs::exists(folder_.app_folder()));
}

TEST_F(StoreFile, StoreIsWrittenIndentedWithEveryKeyInOrder) {
  Store store;
  store.sessions.push_back(stored_session("1714557600000"));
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

TEST_F(StoreFile, StoreReadingRules) {
  Store with_key;
  with_key.api_key = "k";
  Store version_7;
  version_7.version = 7;
  version_7.corvel_opt_in = true;
  Store version_only;
  version_only.version = 7;
  Store one_session;
  one_session.sessions = {stored_session("1")};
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

TEST_F(StoreFile, UnknownKeysAreGoneAfterTheNextSave) {
  test::write_file(app::store_file().path(),
                   R"({"theme":"dark","version":3,"corvel_opt_in":true})");
  ASSERT_TRUE(app::store_file().update([](Store& store) { store.api_key.reset(); }));
  EXPECT_EQ(test::read_file(app::store_file().path()),
            "{\n  \"version\": 3,\n  \"api_key\": null,\n  \"sessions\": [],\n"
            "  \"corvel_opt_in\": true\n}");
}

}  // namespace
}  // namespace zuv::app
