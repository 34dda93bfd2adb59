#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/process.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"

namespace zuv::platform {
namespace {

using namespace std::chrono_literals;
using test::RawHttpServer;

std::string local_url(std::uint16_t port, const std::string& target = "/") {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

HttpRequest make_request(std::string method, std::string url,
                         std::chrono::milliseconds total = 20s) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.total_limit = total;
  return request;
}

TEST(ReasonPhrase, IsTheStandardPhraseOrTheUnknownMark) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {200, "OK"},
      {401, "Unauthorized"},
      {429, "Too Many Requests"},
      {502, "Bad Gateway"},
      {511, "Network Authentication Required"},
      {100, "Continue"},
      {0, "<unknown status code>"},
      {299, "<unknown status code>"},
      {509, "<unknown status code>"},
      {529, "<unknown status code>"},
  };
  for (const auto& [status, phrase] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(reason_phrase(status), phrase);
  }
}

TEST(HttpSend, AnswersStatusStandardPhraseAndWholeBody) {
  RawHttpServer server(
      {"HTTP/1.1 502 Upstream Said So\r\nContent-Length: 11\r\n"
       "Connection: close\r\n\r\nhello\xC3\xA9 you"});
  auto reply = http_send(make_request("GET", local_url(server.port())));
  ASSERT_TRUE(reply) << reply.error().description;
  EXPECT_EQ(reply->status, 502);
  EXPECT_EQ(reply->reason, "Bad Gateway");
  EXPECT_EQ(reply->body, "hello\xC3\xA9 you");
}

TEST(HttpSend, SendsMethodTargetHeadersAndBodyExactly) {
  RawHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"});
  const std::string body = R"({"model":"m","messages":[]})" + std::string(2000, 'x');
  HttpRequest request =
      make_request("POST", local_url(server.port(), "/v1/messages?cpu=AMD+Ryzen#frag"));
  request.headers = {
      {"content-type", "application/json"}, {"x-api-key", "sk-test-1"}, {"x-empty", ""}};
  request.body = body;
  request.connect_limit = 5s;
  request.keep_alive = 30s;
  auto reply = http_send(request);
  ASSERT_TRUE(reply) << reply.error().description;
  EXPECT_EQ(reply->body, "{}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& raw = requests[0];
  EXPECT_TRUE(raw.starts_with("POST /v1/messages?cpu=AMD+Ryzen HTTP/1.1\r\n")) << raw;
  EXPECT_NE(raw.find("\r\ncontent-type: application/json\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nx-api-key: sk-test-1\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos)
      << raw;
  // The body follows the head unchanged; no "Expect" round trip was asked for.
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + body)) << raw;
  EXPECT_EQ(raw.find("Expect:"), std::string::npos) << raw;
}

TEST(HttpSend, AddsNoContentTypeOfItsOwn) {
  RawHttpServer server({"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"});
  HttpRequest request = make_request("POST", local_url(server.port()));
  request.body = "a=1";
  auto reply = http_send(request);
  ASSERT_TRUE(reply) << reply.error().description;
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(reply->reason, "No Content");
  ASSERT_EQ(server.requests().size(), 1u);
  std::string lower = server.requests()[0];
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("content-type"), std::string::npos) << lower;
}

TEST(HttpSend, DoesNotFollowRedirectsUnlessAsked) {
  RawHttpServer target({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nmoved!"});
  RawHttpServer server({"HTTP/1.1 302 Found\r\nLocation: " + local_url(target.port(), "/there") +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
  auto stay = http_send(make_request("GET", local_url(server.port())));
  ASSERT_TRUE(stay) << stay.error().description;
  EXPECT_EQ(stay->status, 302);
  EXPECT_TRUE(target.requests().empty());

  HttpRequest again = make_request("GET", local_url(server.port()));
  again.follow_redirects = true;
  auto follow = http_send(again);
  ASSERT_TRUE(follow) << follow.error().description;
  EXPECT_EQ(follow->status, 200);
  EXPECT_EQ(follow->body, "moved!");
}

// From a plain http address a redirect is followed only to http on the same
// host; any other is answered as the 3xx reply it is, and its target never
// hears of it.
TEST(HttpSend, FollowsARedirectFromPlainHttpOnlyToTheSameSchemeAndHost) {
  RawHttpServer target({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nmoved!"});
  const std::string port = std::to_string(target.port());
  const std::vector<std::pair<std::string, bool>> rows = {
      {"http://127.0.0.1:" + port + "/there", true},
      {"HTTP://127.0.0.1:" + port + "/there", true},
      {"http://localhost:" + port + "/there", false},
      {"//localhost:" + port + "/there", false},
      {"https://127.0.0.1:" + port + "/there", false},
      {"http://user@127.0.0.1:" + port + "/there", false},
      {"http://[::1]:" + port + "/there", false},
  };
  for (const auto& [location, followed] : rows) {
    SCOPED_TRACE(location);
    RawHttpServer server({"HTTP/1.1 302 Found\r\nLocation: " + location +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    const std::size_t before = target.requests().size();
    HttpRequest request = make_request("GET", local_url(server.port(), "/start"));
    request.follow_redirects = true;
    auto reply = http_send(request);
    ASSERT_TRUE(reply) << reply.error().description;
    if (followed) {
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(reply->body, "moved!");
      ASSERT_EQ(target.requests().size(), before + 1);
      EXPECT_TRUE(target.requests().back().starts_with("GET /there HTTP/1.1\r\n"));
    } else {
      EXPECT_EQ(reply->status, 302);
      EXPECT_EQ(target.requests().size(), before);
    }
  }
}

TEST(HttpSend, TakesAtMostTenRedirectsFromPlainHttp) {
  // A relative address back to the same server, every time.
  RawHttpServer server(
      {"HTTP/1.1 307 Temporary Redirect\r\nLocation: again?n=1\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n"});
  HttpRequest request = make_request("GET", local_url(server.port(), "/a/start"));
  request.follow_redirects = true;
  auto reply = http_send(request);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().failure, HttpFailure::kNetwork);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 11u);
  EXPECT_TRUE(requests.back().starts_with("GET /a/again?n=1 HTTP/1.1\r\n")) << requests.back();
}

TEST(RedirectTarget, ResolvesTheLocationAgainstTheAddressItCameFrom) {
  const std::string base = "http://127.0.0.1:5/a/b?q=1#f";
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"/x", "http://127.0.0.1:5/x"},
      {"c?d", "http://127.0.0.1:5/a/c?d"},
      {"?z", "http://127.0.0.1:5/a/b?z"},
      {"#g", "http://127.0.0.1:5/a/b?q=1"},
      {"//other/p", "http://other/p"},
      {"HTTPS://other/p", "https://other/p"},
      {" /spaced ", "http://127.0.0.1:5/spaced"},
      {"ftp://other/", std::nullopt},
      {"javascript:x", std::nullopt},
  };
  for (const auto& [location, expected] : rows) {
    SCOPED_TRACE(location);
    EXPECT_EQ(detail::redirect_target(base, location), expected);
  }
  EXPECT_EQ(detail::redirect_target("http://127.0.0.1:5", "c"), "http://127.0.0.1:5/c");
}

TEST(UrlHost, IsTheLowerCaseHostWithoutPortOrNothing) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"http://127.0.0.1:80/x", "127.0.0.1"},
      {"http://[::1]:9/", "[::1]"},
      {"https://Example.COM?x", "example.com"},
      {"http://user@host/", std::nullopt},
      {"http:///x", std::nullopt},
      {"ftp://host/", std::nullopt},
  };
  for (const auto& [url, host] : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(detail::url_host(url), host);
  }
}

// A body over the limit fails as too large whether its length is announced
// or it simply keeps coming; one at the limit is whole.
TEST(HttpSend, RefusesABodyLongerThanTheLimit) {
  const std::string hundred(100, 'z');
  std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 10; ++i) chunked += "a\r\n" + std::string(10, 'z') + "\r\n";
  chunked += "0\r\n\r\n";
  const std::string announced =
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + hundred;
  struct Row {
    std::string name;
    std::string reply;
    std::size_t limit;
    bool whole;
  };
  const std::vector<Row> rows = {
      {"announced, one byte over", announced, 99, false},
      {"announced, at the limit", announced, 100, true},
      {"chunked, over", chunked, 50, false},
      {"chunked, at the limit", chunked, 100, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawHttpServer server({row.reply});
    HttpRequest request = make_request("GET", local_url(server.port()));
    request.body_limit = row.limit;
    auto reply = http_send(request);
    if (row.whole) {
      ASSERT_TRUE(reply) << reply.error().description;
      EXPECT_EQ(reply->body, hundred);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().failure, HttpFailure::kTooLarge);
      EXPECT_EQ(reply.error().description,
                "the body is longer than " + std::to_string(row.limit) + " bytes");
    }
  }
}

struct FailureCase {
  std::string name;
  RawHttpServer::Script script;
  std::function<void(HttpRequest&)> adjust;  // on a GET to the server with a 20 s limit
  bool use_closed_port = false;
  HttpFailure expected;
};

TEST(HttpSend, KeepsTheThreeFailureClassesApart) {
  const RawHttpServer::Script empty_ok{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
  const std::vector<FailureCase> cases = {
      {"negative total limit", empty_ok, [](HttpRequest& r) { r.total_limit = -1ms; }, false,
       HttpFailure::kClient},
      {"total limit beyond what every client can honour", empty_ok,
       [](HttpRequest& r) { r.total_limit = kLongestHttpLimit + 1ms; }, false,
       HttpFailure::kClient},
      {"zero connection limit", empty_ok, [](HttpRequest& r) { r.connect_limit = 0ms; }, false,
       HttpFailure::kClient},
      {"zero keep-alive", empty_ok, [](HttpRequest& r) { r.keep_alive = 0s; }, false,
       HttpFailure::kClient},
      {"nothing listens", {}, [](HttpRequest&) {}, true, HttpFailure::kNetwork},
      {"header value with a line break", empty_ok,
       [](HttpRequest& r) {
         r.headers = {{"x-api-key", "sk\r\nx-evil: 1"}};
       },
       false, HttpFailure::kNetwork},
      {"header value with a non-ASCII byte", empty_ok,
       [](HttpRequest& r) {
         r.headers = {{"x-api-key", "cl\xC3\xA9"}};
       },
       false, HttpFailure::kNetwork},
      {"header name with a space", empty_ok,
       [](HttpRequest& r) {
         r.headers = {{"x api", "v"}};
       },
       false, HttpFailure::kNetwork},
      {"not an http URL", empty_ok, [](HttpRequest& r) { r.url = "ftp://127.0.0.1/"; }, false,
       HttpFailure::kNetwork},
      {"silence until the time limit",
       {"", true},
       [](HttpRequest& r) { r.total_limit = 400ms; },
       false,
       HttpFailure::kNetwork},
      {"not HTTP at all",
       {"SSH-2.0-OpenSSH\r\n\r\n"},
       [](HttpRequest&) {},
       false,
       HttpFailure::kNetwork},
      {"body cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b"},
       [](HttpRequest&) {},
       false,
       HttpFailure::kBody},
      // The head has to arrive within the limit for the failure to be the
      // body's, so the limit leaves a loaded machine ample time for it.
      {"body stalls past the time limit",
       {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b", true},
       [](HttpRequest& r) { r.total_limit = 5s; },
       false,
       HttpFailure::kBody},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.script);
    const test::ClosedLoopbackPort closed;
    HttpRequest request =
        make_request("GET", local_url(c.use_closed_port ? closed.port() : server.port()));
    c.adjust(request);
    auto reply = http_send(request);
    ASSERT_FALSE(reply) << reply->status;
    EXPECT_EQ(reply.error().failure, c.expected) << reply.error().description;
    EXPECT_FALSE(reply.error().description.empty());
    // A request refused before sending never reaches the server.
    if (c.expected == HttpFailure::kClient || c.name.starts_with("header") ||
        c.name.starts_with("not an")) {
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

#if !ZUV_TEST_WINDOWS_BUILD
// Runs the openssl tool and answers its standard output.
std::string run_openssl(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "openssl";
  spec.args = args;
  auto child = spawn(spec);
  if (!child) return "spawn failed: " + child.error();
  auto done = (*child)->wait_with_output();
  return done ? done->out : done.error();
}

TEST(HttpSend, RefusesAServerWhoseCertificateIsNotTrusted) {
  test::TempDir dir;
  const std::string key = (dir.path() / "key.pem").string();
  const std::string cert = (dir.path() / "cert.pem").string();
  (void)run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1"});
  ProcessSpec spec;
  spec.program = "openssl";
  spec.args = {"s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"};
  auto server = spawn(spec);
  ASSERT_TRUE(server) << server.error();
  // It prints "ACCEPT 127.0.0.1:PORT" once it listens.
  std::string printed;
  std::size_t at = std::string::npos;
  while ((at = printed.find("ACCEPT 127.0.0.1:")) == std::string::npos ||
         printed.find('\n', at) == std::string::npos) {
    auto some = (*server)->read_out_some();
    ASSERT_TRUE(some && !some->empty()) << printed;
    printed += *some;
  }
  const std::string port = printed.substr(at + 17, printed.find('\n', at) - at - 17);

  auto reply = http_send(make_request("GET", "https://127.0.0.1:" + port + "/"));
  kill_process((*server)->pid());
  (void)(*server)->wait_with_output();
  ASSERT_FALSE(reply) << reply->status;
  EXPECT_EQ(reply.error().failure, HttpFailure::kNetwork);
  EXPECT_NE(reply.error().description.find("certificate"), std::string::npos)
      << reply.error().description;
}
#endif

}  // namespace
}  // namespace zuv::platform
