#include "shell/window/devtools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/window/browser.h"
#include "shell/window/page_messages.h"
#include "support/folder_link.h"
#include "support/test_env.h"

#if ZUV_TEST_WINDOWS_BUILD
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace zuv::shell {
namespace {

using namespace std::string_literals;

TEST(DevtoolsFramer, CutsTheStreamAtEachNulWhereverTheReadsEnd) {
  // The same two messages, read in pieces that split them anywhere.
  const std::string stream = "{\"id\":1}\0{\"method\":\"A\"}\0"s;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    devtools::Framer framer;
    std::vector<std::string> got;
    for (std::string_view part :
         {std::string_view(stream).substr(0, cut), std::string_view(stream).substr(cut)}) {
      framer.feed(part);
      while (auto m = framer.next()) got.push_back(*m);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"{\"id\":1}", "{\"method\":\"A\"}"}));
  }
}

TEST(DevtoolsMessages, ReadsAnswersErrorsAndEventsAndRefusesTheRest) {
  auto answer = devtools::read_message(R"({"id":4,"result":{"windowId":2},"sessionId":"S"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 4u);
  EXPECT_EQ(answer->session, "S");
  EXPECT_EQ(json::write_compact(answer->result), R"({"windowId":2})");
  EXPECT_FALSE(answer->error);

  auto failed = devtools::read_message(R"({"id":5,"error":{"code":-32000,"message":"No target"}})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "No target");

  auto event =
      devtools::read_message(R"({"method":"Fetch.requestPaused","params":{"requestId":"R"}})");
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->id);
  EXPECT_EQ(event->method, "Fetch.requestPaused");
  EXPECT_EQ(json::write_compact(event->params), R"({"requestId":"R"})");

  for (const char* bad :
       {"", "[]", "{}", R"({"id":-1})", R"({"id":"1"})", R"({"method":3})", "{\"id\":1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(devtools::read_message(bad));
  }
}

TEST(DevtoolsMessages, ACallIsOneCompactTextEndedByNul) {
  EXPECT_EQ(devtools::call_bytes(3, "Page.enable", json::Value(), ""),
            "{\"id\":3,\"method\":\"Page.enable\",\"params\":{}}\0"s);
  EXPECT_EQ(devtools::call_bytes(9, "Runtime.evaluate",
                                 *json::parse_value(R"({"expression":"a\u0000b"})"), "S1"),
            "{\"id\":9,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"a\\u0000b\"},"
            "\"sessionId\":\"S1\"}\0"s);
}

TEST(DevtoolsBase64, EncodesEveryRemainderWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\x00\xfe"s, "/wD+"}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(out);
    EXPECT_EQ(devtools::base64_encode(in), out);
  }
}

TEST(DevtoolsClient, MatchesAnswersToCallsHandsOnEventsAndFailsWhatIsOpenAtTheEnd) {
  std::vector<std::string> written;
  std::vector<std::string> events;
  devtools::Client client(
      [&](std::string_view bytes) {
        written.emplace_back(bytes);
        return Status{};
      },
      [&](const devtools::Message& m) { events.push_back(m.method + "@" + m.session); });
  std::vector<std::string> replies;
  auto note = [&](std::string what) {
    return [&replies, what](Result<json::Value> r) {
      replies.push_back(what + ":" + (r ? json::write_compact(*r) : "error " + r.error()));
    };
  };
  client.send("A.one", json::Value(), "", note("one"));
  client.send("A.two", json::Value(), "S", note("two"));
  client.send("A.three", json::Value(), "", note("three"));
  ASSERT_EQ(written.size(), 3u);
  EXPECT_TRUE(written[1].starts_with(R"({"id":2,"method":"A.two")"));

  // Answers in any order; an unknown id and an event between them.
  client.feed(
      "{\"id\":2,\"result\":{\"x\":1}}\0{\"id\":77,\"result\":{}}\0"s
      "{\"method\":\"E.v\",\"sessionId\":\"S\",\"params\":{}}\0{\"id\":1,"s);
  client.feed("\"error\":{\"message\":\"nope\"}}\0"s);
  EXPECT_EQ(replies, (std::vector<std::string>{R"(two:{"x":1})", "one:error nope"}));
  EXPECT_EQ(events, (std::vector<std::string>{"E.v@S"}));

  client.close();
  client.send("A.four", json::Value(), "", note("four"));
  EXPECT_EQ(replies.back(), "four:error the browser has gone");
  EXPECT_EQ(replies.at(2), "three:error the browser has gone");
  EXPECT_EQ(written.size(), 3u) << "nothing is written once the browser has gone";
}

TEST(DevtoolsClient, AFailedWriteFailsItsCall) {
  devtools::Client client([](std::string_view) -> Status { return error("Broken pipe"); }, {});
  std::string got;
  client.send("A.one", json::Value(), "", [&](Result<json::Value> r) { got = r.error(); });
  EXPECT_EQ(got, "Broken pipe");
}

TEST(PageMessages, ReadsThePagesCallsAndWritesTheAnswersItRuns) {
  auto call = read_page_call(R"({"id":7,"cmd":"scan_system","args":{"a":1}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "scan_system");
  EXPECT_EQ(json::write_compact(call->args), R"({"a":1})");
  auto bare = read_page_call(R"({"id":8,"cmd":"x"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(json::write_compact(bare->args), "{}");
  for (const char* bad :
       {R"({"cmd":"x"})", R"({"id":-2,"cmd":"x"})", R"({"id":1,"cmd":5})", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_page_call(bad));
  }
  EXPECT_EQ(resolve_script(7, dispatch::Answer(std::string(R"({"a":[1]})"))),
            R"(window.__zuvResolve(7,true,{"a":[1]}))");
  EXPECT_EQ(resolve_script(8, dispatch::Answer(error("a \"quoted\"\n"))),
            R"(window.__zuvResolve(8,false,"a \"quoted\"\n"))");
  EXPECT_EQ(event_script(3, R"({"event":"Finished"})"),
            R"(window.__zuvEvent(3,{"event":"Finished"}))");
}

// The window opens on a page of its own that needs no network (the page's
// origin comes once it is set up), resolves no name, and holds no secret.
TEST(BrowserWindow, StartsTheBrowserOnThePipeOnABlankPageThatResolvesNothing) {
  AppContext context;
  const auto args = browser_arguments(context, "/home/u/.local/Zuv/browser");
  ASSERT_GE(args.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 8),
            (std::vector<std::string>{
                "--remote-debugging-pipe", "--app=data:text/html,%3Ctitle%3EZuv%3C/title%3E",
                "--user-data-dir=/home/u/.local/Zuv/browser", "--window-size=920,800",
                "--do-not-de-elevate", "--no-first-run", "--no-default-browser-check",
                "--host-resolver-rules=MAP * ~NOTFOUND"}));
  for (const std::string& a : args) {
    EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;
  }
}

// Whether the profile folder's access is what the elevated browser needs:
// on POSIX its user's alone; on Windows SYSTEM and the administrators alone,
// owner the administrators (the waiting installer's list). Wine keeps no
// access list, so there nothing is told.
std::optional<bool> private_to_the_program(const std::filesystem::path& folder) {
#if ZUV_TEST_WINDOWS_BUILD
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    return std::nullopt;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  wchar_t* text = nullptr;
  bool same = false;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text,
          nullptr)) {
    same = std::wstring(text) == L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return same;
#else
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && (info.st_mode & 07777) == 0700;
#endif
}

TEST(BrowserProfile, IsMadeOrKeptPrivateAndNeverReachedThroughALink) {
  test::TempDir dir;
  const test::ScopedLocalAppData local(dir.path() / "local");
  const std::filesystem::path expected = dir.path() / "local" / "Zuv" / "browser";
  {
    auto made = browser_profile_folder();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->path(), expected);
    EXPECT_NE(private_to_the_program(expected), std::optional<bool>(false));
  }
  // One an earlier version made with the inherited access gets the list.
  std::filesystem::remove_all(expected);
  std::filesystem::create_directories(expected);
#if !ZUV_TEST_WINDOWS_BUILD
  std::filesystem::permissions(expected, std::filesystem::perms(0755));
#endif
  {
    auto kept = browser_profile_folder();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_NE(private_to_the_program(expected), std::optional<bool>(false));
  }
  // A link (a junction on Windows) at it or above it is refused, and nothing
  // is made or changed where it leads.
  for (const std::filesystem::path& at : {expected, expected.parent_path()}) {
    SCOPED_TRACE(at.string());
    std::filesystem::remove_all(dir.path() / "local");
    std::filesystem::create_directories(at.parent_path());
    const test::PlantedFolderLink link(at);
    auto refused = browser_profile_folder();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), platform::path_to_utf8(at) + " is a link");
    EXPECT_TRUE(std::filesystem::is_empty(link.lands_in()));
  }
}

}  // namespace
}  // namespace zuv::shell
