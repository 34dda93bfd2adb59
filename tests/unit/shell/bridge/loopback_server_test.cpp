#include "shell/bridge/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/bridge/event_hub.h"
#include "support/bridge_cases.h"
#include "support/http_client.h"
#include "support/test_env.h"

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
            reply(HttpReply{200, "application/json", command + "|" + shown, {}});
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

TEST_F(LoopbackServerTest, RefusesWrongTokenHostOriginAndTarget) {
  const std::string bearer = "Bearer " + token_;
  std::vector<test::BridgeRequestCase> cases = test::bridge_request_cases(port_, token_, "x");
  // A server without page routes: every other target and method is refused.
  cases.push_back({"not an invocation", "POST", "/other", {{"Authorization", bearer}}, 404});
  cases.push_back({"no command", "POST", "/invoke/", {{"Authorization", bearer}}, 404});
  cases.push_back({"GET", "GET", "/invoke/x", {{"Authorization", bearer}}, 405});
  cases.push_back(
      {"a new token", "POST", "/invoke/x", {{"Authorization", "Bearer " + new_token()}}, 401});
  for (const test::BridgeRequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = test::http_request(port_, c.method, c.target, "{}", c.headers);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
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

// A server that also serves page files and event streams.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerRoutes routes;
    routes.page = [this](std::string_view path) {
      std::lock_guard<std::mutex> lock(mutex_);
      pages_asked_.emplace_back(path);
      if (path != "/here.txt") return HttpReply{404, "", "", {{"X-Policy", "p"}}};
      return HttpReply{200, "text/plain", "page", {{"X-Policy", "p"}}};
    };
    routes.events = &hub_;
    auto bound = LoopbackServer::bind(
        0, token_,
        [](std::string, std::string, std::function<void(HttpReply)> reply) {
          reply(HttpReply{200, "application/json", "null", {}});
        },
        routes);
    ASSERT_TRUE(bound) << bound.error();
    port_ = (*bound)->port();
    std::thread([s = bound->release()] { s->serve_forever(); }).detach();
  }

  std::vector<std::string> pages_asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_asked_;
  }

  std::string token_ = new_token();
  std::uint16_t port_ = 0;
  EventHub hub_;
  std::mutex mutex_;
  std::vector<std::string> pages_asked_;
};

TEST_F(PageServerTest, PageFilesNeedNoTokenButTheLoopbackHost) {
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"a page file", "GET", "/here.txt", {}, 200, "page"},
      {"query dropped", "GET", "/here.txt?v=2", {}, 200, "page"},
      {"with a token too", "GET", "/here.txt", {{"Authorization", "Bearer x"}}, 200, "page"},
      {"unknown path", "GET", "/nothing", {}, 404, ""},
      {"HEAD", "HEAD", "/here.txt", {}, 200, ""},
      {"POST", "POST", "/here.txt", {}, 405, "method not allowed"},
      {"other host",
       "GET",
       "/here.txt",
       {{"Host", "localhost:" + std::to_string(port_)}},
       403,
       "forbidden host"},
      {"foreign origin",
       "GET",
       "/here.txt",
       {{"Origin", "http://evil.example"}},
       403,
       "forbidden origin"},
      {"events without token", "GET", "/events", {}, 401, "missing or wrong token"},
      {"invoke without token", "POST", "/invoke/x", {}, 401, "missing or wrong token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = test::http_request(port_, c.method, c.target, "", c.headers);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    if (c.status == 200 || c.status == 404) {
      EXPECT_EQ(res->headers["x-policy"], "p");
    }
  }
  EXPECT_EQ(pages_asked(), (std::vector<std::string>{"/here.txt", "/here.txt", "/here.txt",
                                                     "/nothing", "/here.txt"}));
  auto head = test::http_request(port_, "HEAD", "/here.txt", "", {});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->headers["content-length"], "4");
}

// Whether the server has registered `n` streams; the limit is a safety net,
// so a stream that never registers fails its test instead of spinning.
bool wait_for_streams(EventHub& hub, std::size_t n) {
  return test::eventually([&] { return hub.open_streams() >= n; });
}

TEST_F(PageServerTest, EventLinesReachEveryOpenStreamInOrder) {
  test::EventStream a(port_, token_);
  test::EventStream b(port_, token_);
  EXPECT_NE(a.head().find("200 OK"), std::string::npos);
  EXPECT_NE(a.head().find("Content-Type: application/x-ndjson"), std::string::npos);
  ASSERT_TRUE(wait_for_streams(hub_, 2)) << "the server never registered both streams";
  hub_.publish(event_line(3, R"({"event":"Started","data":{"contentLength":10}})"));
  hub_.publish(event_line(3, R"({"event":"Finished"})"));
  for (test::EventStream* reader : {&a, &b}) {
    EXPECT_EQ(reader->next_line(),
              R"({"channel":3,"message":{"event":"Started","data":{"contentLength":10}}})");
    EXPECT_EQ(reader->next_line(), R"({"channel":3,"message":{"event":"Finished"}})");
  }
  // A stream that went away is dropped; the others still get every line.
  b.close();
  for (int i = 0; i < 3; ++i) hub_.publish(event_line(4, std::to_string(i)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.next_line(), R"({"channel":4,"message":)" + std::to_string(i) + "}");
  }
}

TEST(EventHubTest, PublishingWithoutStreamsDropsTheLine) {
  EventHub hub;
  hub.publish(event_line(1, "null"));  // returns at once
  auto stream = hub.open();
  EXPECT_EQ(hub.open_streams(), 1u);
  EXPECT_FALSE(stream->next(std::chrono::milliseconds(0)));
  stream->close();
  EXPECT_EQ(hub.open_streams(), 0u);
  hub.publish(event_line(1, "null"));  // a closed stream is not waited for
}

TEST_F(LoopbackServerTest, RefusesARepeatedHostOriginOrAuthorization) {
  for (const test::RepeatedHeaderCase& c : test::repeated_header_cases(port_, token_)) {
    SCOPED_TRACE(c.what);
    auto res = test::raw_http_exchange(port_, test::raw_request("/invoke/x", c.headers));
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, c.status);
  }
}

TEST_F(LoopbackServerTest, CommandNamesReachTheHandlerAsValidUtf8) {
  struct Case {
    std::string target, command;
  };
  const std::vector<Case> cases = {
      {"/invoke/%ff%fe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/invoke/a%C3%B1o", "a\xC3\xB1o"},  // a whole character stays
      {"/invoke/a%C3", "a\xEF\xBF\xBD"},   // half a character does not
      {"/invoke/%e2%82%ac%80", "\xE2\x82\xAC\xEF\xBF\xBD"},
      {"/invoke/%4", "%4"},  // not an escape: kept as written
      {"/invoke/%g1%1g", "%g1%1g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = test::http_request(port_, "POST", c.target, "{}", auth());
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->body, c.command + "|{}");
  }
}

// A server with few places, whose command "hold" answers only when the test
// lets it. Its deadlines are long enough that no request of a test is ever
// late, however slowly the test's threads run.
class LimitedServerTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kMaxConnections = 4;

  explicit LimitedServerTest(std::chrono::milliseconds deadline = std::chrono::seconds(30))
      : deadline_(deadline) {}

  void SetUp() override {
    ServerLimits limits;
    limits.max_connections = kMaxConnections;
    limits.header_deadline = deadline_;
    limits.body_deadline = deadline_;
    auto bound = LoopbackServer::bind(
        0, token_,
        [held = held_](std::string command, std::string, std::function<void(HttpReply)> reply) {
          if (command == "hold") {
            std::lock_guard<std::mutex> lock(held->mutex);
            held->replies.push_back(std::move(reply));
            return;
          }
          reply(HttpReply{200, "application/json", command, {}});
        },
        ServerRoutes{{}, &hub_}, limits);
    ASSERT_TRUE(bound) << bound.error();
    port_ = (*bound)->port();
    std::thread([s = bound->release()] { s->serve_forever(); }).detach();
  }

  void TearDown() override { release_held(); }

  [[nodiscard]] std::size_t held_count() const {
    std::lock_guard<std::mutex> lock(held_->mutex);
    return held_->replies.size();
  }

  void release_held() {
    std::lock_guard<std::mutex> lock(held_->mutex);
    for (auto& reply : held_->replies) reply(HttpReply{200, "application/json", "released", {}});
    held_->replies.clear();
  }

  [[nodiscard]] std::string call(const std::string& command) const {
    return test::raw_request("/invoke/" + command, {"Host: 127.0.0.1:" + std::to_string(port_),
                                                    "Authorization: Bearer " + token_});
  }

  struct Held {
    mutable std::mutex mutex;
    std::vector<std::function<void(HttpReply)>> replies;
  };
  std::chrono::milliseconds deadline_;
  EventHub hub_;
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
  std::string token_ = new_token();
  std::uint16_t port_ = 0;
};

// The same server with deadlines short enough to wait for, used only where
// every request is meant to run out of time.
class StallingServerTest : public LimitedServerTest {
 protected:
  StallingServerTest() : LimitedServerTest(std::chrono::seconds(1)) {}
};

TEST_F(StallingServerTest, ClosesConnectionsThatStallBeforeTheirRequestIsIn) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_);
  const std::string partial_body = "POST /invoke/x HTTP/1.1\r\n" + host +
                                   "\r\nAuthorization: Bearer " + token_ +
                                   "\r\nContent-Length: 100\r\n\r\n{\"a\":";
  struct Case {
    const char* what;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"nothing", ""},
      {"half a header", "POST /invoke/x HTTP/1.1\r\n" + host + "\r\n"},
      {"an authorised header and part of the body", partial_body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SilentConnections stalled(port_, 1, c.sent);
    EXPECT_TRUE(stalled.closed_without_answer(0));
  }
}

// With the long deadlines, so that only a server that waits for the body
// before refusing (and is then closed by its deadline) fails.
TEST_F(LimitedServerTest, ARefusedRequestWhoseBodyNeverComesStillGetsItsRefusal) {
  test::SilentConnections refused(port_, 1,
                                  "POST /invoke/x HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(port_) + "\r\nContent-Length: 100\r\n\r\n");
  EXPECT_FALSE(refused.closed_without_answer(0));
}

TEST_F(LimitedServerTest, ANewConnectionPushesOutTheLongestWaitingOne) {
  test::SilentConnections idle(port_, kMaxConnections, "POST /invoke/x HTTP/1.1\r\n");
  // Every place is taken by a connection without a request; the next call
  // takes the place of the first of them.
  auto res = test::raw_http_exchange(port_, call("answered"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200u);
  EXPECT_EQ(res->body, "answered");
  EXPECT_TRUE(idle.closed_without_answer(0));
}

TEST_F(LimitedServerTest, AuthorisedCallsKeepTheirPlacesWhenEveryPlaceIsBusy) {
  std::vector<std::thread> callers;
  std::vector<Result<test::HttpResponse>> answers(kMaxConnections, error("not answered"));
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    callers.emplace_back([&, i] { answers[i] = test::raw_http_exchange(port_, call("hold")); });
  }
  // The calls are in once the handler holds them all.
  const bool all_held = test::eventually([&] { return held_count() == kMaxConnections; });
  EXPECT_TRUE(all_held);
  if (all_held) {
    test::SilentConnections late(port_, 1, "");
    EXPECT_TRUE(late.closed_without_answer(0));
  }
  release_held();
  for (std::thread& caller : callers) caller.join();
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, "released");
  }
}

TEST_F(LimitedServerTest, EventStreamsHoldTheirPlacesLikeAuthorisedCalls) {
  std::vector<std::unique_ptr<test::EventStream>> streams;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    streams.push_back(std::make_unique<test::EventStream>(port_, token_));
  }
  ASSERT_TRUE(wait_for_streams(hub_, kMaxConnections));
  // Every place is an open stream: a call finds no place and is closed.
  auto refused = test::raw_http_exchange(port_, call("answered"));
  EXPECT_FALSE(refused && refused->status == 200u);
  // A stream that ends gives its place back, and the others still get every line.
  streams.back()->close();
  streams.pop_back();
  EXPECT_TRUE(test::eventually([&] {
    auto res = test::raw_http_exchange(port_, call("answered"));
    return res && res->status == 200u && res->body == "answered";
  }));
  hub_.publish(event_line(5, "true"));
  for (const auto& stream : streams) {
    EXPECT_EQ(stream->next_line(), R"({"channel":5,"message":true})");
  }
}

// A server whose event writes must be done within three seconds: plenty for
// a reader that reads, even on a busy machine, and short enough to wait for
// one that has stopped.
class EventDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerLimits limits;
    limits.event_write_deadline = std::chrono::seconds(3);
    auto bound = LoopbackServer::bind(
        0, token_,
        [](std::string, std::string, std::function<void(HttpReply)> reply) {
          reply(HttpReply{200, "application/json", "null", {}});
        },
        ServerRoutes{{}, &hub_}, limits);
    ASSERT_TRUE(bound) << bound.error();
    port_ = (*bound)->port();
    std::thread([s = bound->release()] { s->serve_forever(); }).detach();
  }

  EventHub hub_;
  std::string token_ = new_token();
  std::uint16_t port_ = 0;
};

TEST_F(EventDeadlineTest, AStreamWhoseReaderStopsReadingIsEndedAndNoLongerHoldsThePublisher) {
  // The page's stream, read all along on its own thread.
  test::EventStream page(port_, token_);
  ASSERT_TRUE(wait_for_streams(hub_, 1));
  const std::string done_line = event_line(8, "\"done\"");
  std::promise<std::size_t> page_read;
  std::jthread reader([&] {
    std::size_t lines = 0;
    try {
      for (std::string line = page.next_line(); line != done_line; line = page.next_line()) {
        ++lines;
      }
      page_read.set_value(lines);
    } catch (...) {
      page_read.set_exception(std::current_exception());
    }
  });
  // A stream that is opened and then never read, with a small window.
  std::optional<test::SilentConnections> stalled;
  stalled.emplace(port_, 1,
                  "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nAuthorization: Bearer " + token_ + "\r\n\r\n",
                  4096);
  ASSERT_TRUE(wait_for_streams(hub_, 2));

  // Lines until the stalled stream is gone; the bound only keeps a server
  // whose buffers never fill from being fed for ever.
  constexpr std::size_t kMostLines = 2048;
  const std::string big = event_line(7, "\"" + std::string(64 * 1024, 'x') + "\"");
  std::promise<std::size_t> published;
  std::future<std::size_t> publishing = published.get_future();
  std::thread publisher([&] {
    std::size_t lines = 0;
    while (hub_.open_streams() == 2 && lines < kMostLines) {
      hub_.publish(big);
      ++lines;
    }
    published.set_value(lines);
  });
  const bool released = publishing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(released) << "publishing still waits for the stream that stopped reading";
  // Closing it from this side ends the wait in any case, so the threads end.
  if (!released) stalled.reset();
  publisher.join();
  const std::size_t lines = publishing.get();
  EXPECT_LT(lines, kMostLines) << "the stalled stream was never ended";
  EXPECT_EQ(hub_.open_streams(), 1u);

  // The page's stream outlived the deadline, got every line, and gets later ones.
  hub_.publish(done_line);
  std::future<std::size_t> page_lines = page_read.get_future();
  reader.join();
  EXPECT_EQ(page_lines.get(), lines);
  page.close();
  EXPECT_TRUE(test::eventually([&] { return hub_.open_streams() == 0; }));
}

TEST(NewToken, IsSixtyFourHexDigitsAndNewEachTime) {
  const std::string a = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, new_token());
}

}  // namespace
}  // namespace zuv::shell
