#include "shell/loopback_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_client.h"

namespace zuv::shell {
namespace {

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = LoopbackServer::bind(
        0, token_, [](std::string command, std::string body, std::function<void(HttpReply)> reply) {
          // Answer from another thread, as asynchronous commands do.
          // Large bodies come back as their size only.
          std::string shown = body.size() > 1024 ? std::to_string(body.size()) : body;
          std::thread([=] {
            reply(HttpReply{200, "application/json", command + "|" + shown});
          }).detach();
        });
    ASSERT_TRUE(bound) << bound.error();
    port_ = (*bound)->port();
    // The accept loop never returns, so the server lives until the program ends.
    std::thread([s = bound->release()] { s->serve_forever(); }).detach();
  }

  [[nodiscard]] std::map<std::string, std::string> auth() const {
    return {{"Authorization", "Bearer " + token_}};
  }

  std::string token_ = new_token();
  std::uint16_t port_ = 0;
};

TEST_F(LoopbackServerTest, HandsCommandAndBodyToTheHandler) {
  auto res = test::http_request(port_, "POST", "/invoke/get_sessions", "{\"a\":1}", auth());
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "get_sessions|{\"a\":1}");
}

struct RefusalCase {
  const char* what;
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  unsigned status;
};

TEST_F(LoopbackServerTest, RefusesWrongTokenHostOriginAndTarget) {
  const std::string bearer = "Bearer " + token_;
  const std::string here = "127.0.0.1:" + std::to_string(port_);
  const std::vector<RefusalCase> cases = {
      {"no token", "POST", "/invoke/x", {}, 401},
      {"wrong token", "POST", "/invoke/x", {{"Authorization", "Bearer " + new_token()}}, 401},
      {"token without scheme", "POST", "/invoke/x", {{"Authorization", token_}}, 401},
      {"other host",
       "POST",
       "/invoke/x",
       {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(port_)}},
       403},
      {"other port",
       "POST",
       "/invoke/x",
       {{"Authorization", bearer}, {"Host", "127.0.0.1:1"}},
       403},
      {"foreign origin",
       "POST",
       "/invoke/x",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       403},
      {"https origin",
       "POST",
       "/invoke/x",
       {{"Authorization", bearer}, {"Origin", "https://" + here}},
       403},
      {"not an invocation", "POST", "/other", {{"Authorization", bearer}}, 404},
      {"no command", "POST", "/invoke/", {{"Authorization", bearer}}, 404},
      {"GET", "GET", "/invoke/x", {{"Authorization", bearer}}, 405},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = test::http_request(port_, c.method, c.target, "{}", c.headers);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
  // The same origin is welcome.
  auto res = test::http_request(port_, "POST", "/invoke/x", "{}",
                                {{"Authorization", bearer}, {"Origin", "http://" + here}});
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200u);
}

TEST_F(LoopbackServerTest, RefusesBodiesOverSixteenMebibytes) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Wine's loopback takes minutes to move 32 MiB";
  std::string at_limit(LoopbackServer::kMaxBody, 'x');
  auto ok = test::http_request(port_, "POST", "/invoke/x", at_limit, auth());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200u);
  EXPECT_EQ(ok->body, "x|" + std::to_string(LoopbackServer::kMaxBody));
  auto over = test::http_request(port_, "POST", "/invoke/x", at_limit + "x", auth());
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->status, 413u);
}

TEST(NewToken, IsSixtyFourHexDigitsAndNewEachTime) {
  const std::string a = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, new_token());
}

}  // namespace
}  // namespace zuv::shell
