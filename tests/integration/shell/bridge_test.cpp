#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

class Bridge : public ::testing::Test {
 protected:
  ZuvProcess zuv_;
};

TEST_F(Bridge, UnknownAndWronglyCasedNamesAreNotFound) {
  for (const char* name : {"no_such_command", "Get_sessions", "get_sessions%20", "GET_SESSIONS"}) {
    SCOPED_TRACE(name);
    Reply reply = zuv_.call(name);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.ok);
    std::string shown = name;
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
    EXPECT_EQ(reply.error, shown + " not allowed");
  }
}

TEST_F(Bridge, RefusesRequestsWithoutTheRightTokenHostOrOrigin) {
  const std::string here = "127.0.0.1:" + std::to_string(zuv_.port());
  const std::string bearer = "Bearer " + zuv_.token();
  struct Case {
    const char* what;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"no token", {}, "{}", 401},
      {"wrong token", {{"Authorization", "Bearer 00"}}, "{}", 401},
      {"localhost host",
       {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(zuv_.port())}},
       "{}",
       403},
      {"foreign origin", {{"Authorization", bearer}, {"Origin", "http://example.com"}}, "{}", 403},
      {"array body", {{"Authorization", bearer}}, "[]", 400},
      {"not JSON", {{"Authorization", bearer}}, "{", 400},
      {"empty body", {{"Authorization", bearer}}, "", 400},
      {"own origin", {{"Authorization", bearer}, {"Origin", "http://" + here}}, "{}", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = http_request(zuv_.port(), "POST", "/invoke/get_sessions", c.body, c.headers);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
}

TEST(BridgeToken, IsNewAtEveryStart) {
  ZuvProcess a;
  ZuvProcess b;
  EXPECT_EQ(a.token().size(), 64u);
  EXPECT_NE(a.token(), b.token());
  EXPECT_NE(a.port(), b.port());
}

}  // namespace
}  // namespace zuv::test
