/*
 * Integration tests for the program's HTTP bridge, driven through ZuvProcess, which gives a port,
 * a token and call(). Each Bridge test gets a new ZuvProcess because gtest builds a new fixture
 * for every test. The tests cover how command names are matched and decoded, which commands are
 * refused, and how requests with a bad token, host, origin, body or repeated header are refused.
 * Other tests cover starting again on the previous port, answering while thousands of stalled
 * connections stay open, and a new token at each start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "support/bridge_cases.h"
#include "support/http_client.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

class Bridge : public ::testing::Test {
 protected:
  ZuvProcess zuv_;
};

TEST_F(Bridge, UnknownAndWronglyCasedNamesAreNotFound) {
  // Names are matched exactly, so a change of case fails. "%20" is decoded before the lookup.
  for (const char* name : {"no_such_command", "Get_sessions", "get_sessions%20", "GET_SESSIONS"}) {
    SCOPED_TRACE(name);
    Reply reply = zuv_.call(name);
    // An unknown command still gets HTTP 200; the failure shows only as ok false and an error
    // text.
    ASSERT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.ok);
    std::string shown = name;
    // For example, "get_sessions%20" is expected back as "Command get_sessions  not found", with
    // the trailing space.
    if (shown.ends_with("%20")) shown.replace(shown.size() - 3, 3, " ");
    EXPECT_EQ(reply.error, "Command " + shown + " not found");
  }
}

TEST_F(Bridge, PercentEncodedNamesAreDecoded) {
  Reply reply = zuv_.call("plugin%3Aupdater%7Cnothing");
  EXPECT_EQ(reply.error, "Command plugin:updater|nothing not found");
}

TEST_F(Bridge, RefusesToEndTheProgramOrChangeTheWindow) {
  for (const char* name : {"plugin%3Aprocess%7Cexit", "plugin%3Awindow%7Cclose"}) {
    SCOPED_TRACE(name);
    Reply reply = zuv_.call(name);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.ok);
    std::string shown = name;
    shown.replace(shown.find("%3A"), 3, ":");
    shown.replace(shown.find("%7C"), 3, "|");
    // Refused commands use "<name> not allowed" with no "Command" prefix, for example
    // "plugin:process|exit not allowed".
    EXPECT_EQ(reply.error, shown + " not allowed");
  }
}

TEST_F(Bridge, RefusesRequestsWithoutTheRightTokenHostOrOrigin) {
  for (const BridgeRequestCase& c :
       bridge_request_cases(zuv_.port(), zuv_.token(), "get_sessions")) {
    SCOPED_TRACE(c.what);
    // Every case sends the body "{}", so only the method, target and headers decide the expected
    // status.
    auto res = http_request(zuv_.port(), c.method, c.target, "{}", c.headers);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(Bridge, RefusesABodyThatIsNotAJsonObject) {
  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + zuv_.token()}};
  struct Case {
    const char* what;
    std::string body;
    unsigned status;
  };
  // The "{}" case is the control: it shows that the same request succeeds once the body is an
  // object.
  const std::vector<Case> cases = {
      {"array body", "[]", 400},
      {"not JSON", "{", 400},
      {"empty body", "", 400},
      {"an object", "{}", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = http_request(zuv_.port(), "POST", "/invoke/get_sessions", c.body, bearer);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(Bridge, RefusesARepeatedHostOriginOrAuthorization) {
  for (const RepeatedHeaderCase& c : repeated_header_cases(zuv_.port(), zuv_.token())) {
    SCOPED_TRACE(c.what);
    // raw_http_exchange sends the header lines as written, so a header can appear twice.
    auto res = test::raw_http_exchange(zuv_.port(), raw_request("/invoke/get_sessions", c.headers));
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(Bridge, ANameThatIsNotUtf8IsAnsweredInUtf8) {
  auto res = test::http_request(zuv_.port(), "POST", "/invoke/%ff%fe", "{}",
                                {{"Authorization", "Bearer " + zuv_.token()}});
  ASSERT_TRUE(res) << res.error();
  ASSERT_EQ(res->status, 200u);
  // Each invalid byte, 0xFF and 0xFE, comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(res->body, "{\"ok\":false,\"error\":\"Command \xEF\xBF\xBD\xEF\xBF\xBD not found\"}");
}

// A connection the program ended itself (a refusal closes it) stays behind on
// the program's port for a while after the program is gone; the next program
// must still listen there at once.
TEST(BridgeRestart, ServesAgainAtOnceOnThePortTheLastProgramServedOn) {
  std::uint16_t port = 0;
  {
    ZuvProcess first;
    port = first.port();
    // With no Authorization header this is refused with 401, leaving the connection the comment
    // above describes.
    auto refused = http_request(port, "POST", "/invoke/get_sessions", "{}", {});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 401u);
    EXPECT_TRUE(first.call("get_sessions").ok);
  }
  // OnPort asks for the port the first process used.
  ZuvProcess again(ZuvProcess::OnPort{port});
  EXPECT_EQ(again.port(), port);
  EXPECT_TRUE(again.call("get_sessions").ok);
}

TEST(BridgeUnderSiege, AnAuthorisedCallIsAnsweredWhileHostileConnectionsAreOpen) {
  constexpr std::size_t kHostile = 2000;
  // The program runs under the usual limit of 1,024 open files; the test
  // itself needs room for its own connections.
  std::unique_ptr<test::ZuvProcess> zuv;
  {
    // The process is created while the limit is 1024.
    test::ScopedOpenFileLimit usual(1024);
    ASSERT_TRUE(usual.in_force());
    zuv = std::make_unique<test::ZuvProcess>();
  }
  // The test then needs 2000 hostile sockets plus 512 spare, or 2512 in all.
  test::ScopedOpenFileLimit roomy(kHostile + 512);
  ASSERT_TRUE(roomy.in_force()) << "the hard limit of open files is below " << kHostile + 512;

  const std::string host = "Host: 127.0.0.1:" + std::to_string(zuv->port());
  // Half stop inside the header; half send a header without the token and
  // promise a body that never comes.
  test::SilentConnections half_headers(zuv->port(), kHostile / 2,
                                       "POST /invoke/get_sessions HTTP/1.1\r\n" + host + "\r\n");
  // The promised body of 1000000 bytes is never sent, so these connections wait on the body.
  test::SilentConnections unsent_bodies(
      zuv->port(), kHostile / 2,
      "POST /invoke/get_sessions HTTP/1.1\r\n" + host + "\r\nContent-Length: 1000000\r\n\r\n");

  // Only the authorised exchange is timed. The time is printed and recorded, not asserted.
  const auto start = std::chrono::steady_clock::now();
  auto res = test::raw_http_exchange(
      zuv->port(),
      raw_request("/invoke/get_sessions", {host, "Authorization: Bearer " + zuv->token()}));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "{\"ok\":true,\"value\":[]}");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::cout << "authorised call answered in " << ms << " ms beside " << kHostile
            << " hostile connections\n";
  ::testing::Test::RecordProperty("answered_in_ms", static_cast<int>(ms));
}

TEST(BridgeToken, IsNewAtEveryStart) {
  ZuvProcess a;
  ZuvProcess b;
  // Two processes running at once must differ in both token and port.
  EXPECT_EQ(a.token().size(), 64u);
  EXPECT_NE(a.token(), b.token());
  EXPECT_NE(a.port(), b.port());
}

}  // namespace
}  // namespace zuv::test
