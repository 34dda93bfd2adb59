#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/gateway.h"
#include "app/credentials.h"
#include "app/store.h"
#include "config/config.h"
#include "core/state_file.h"
#include "support/address_overrides.h"
#include "support/app_folder.h"
#include "support/fixed_clock.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"

namespace zuv::ai {
namespace {

TEST(TodayUtcDate, WalksTheGregorianCalendar) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01"},          {-1, "1970-01-01"},         {86399, "1970-01-01"},
      {86400, "1970-01-02"},      {951782400, "2000-02-29"},  {1735689599, "2024-12-31"},
      {4107542399, "2100-02-28"}, {4107542400, "2100-03-01"},
  };
  for (const auto& [secs, date] : cases) {
    SCOPED_TRACE(secs);
    const auto clock = secs < 0 ? test::FixedClock::at_ticks(116'444'736'000'000'000 - 10'000'000)
                                : test::FixedClock::at_unix_secs(static_cast<std::uint64_t>(secs));
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(today_utc_date(), date);
  }
}

TEST(StripReplyFence, KeepsOnlyWhatTheFenceHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  plain answer \n", "plain answer"},
      {"Aquí va:\n```powershell\nWrite-Host 'x'\n```\nEspero que sirva.", "Write-Host 'x'"},
      {"```json {\"a\":1} ```", "```json {\"a\":1} ```"},
      {"```json\n{\"a\":1}", "```json\n{\"a\":1}"},
      {"```\nuno\n```\ntexto\n```ps\ndos\n```", "uno\n```\ntexto\n```ps\ndos"},
      {"```\n   \n```", ""},
      {"\u3000```\nx\n```\u00A0", "x"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(strip_reply_fence(in), out);
  }
}

TEST(ReplyFragment, EndsOnACharacterBoundaryWithin200Bytes) {
  const std::string short_body(200, 'a');
  EXPECT_EQ(reply_fragment(short_body), short_body);
  // A two-byte character at bytes 200 and 201 (counting from 1) stays out.
  const std::string split = std::string(199, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(reply_fragment(split), std::string(199, 'a'));
  const std::string fits = std::string(198, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(reply_fragment(fits), std::string(198, 'a') + "\xC3\xA9");
}

TEST(MessagesRequestBody, IsCompactJsonInKeyOrderWithOneContentType) {
  const MessagesRequest body{"m-17", 4000, "sys \"q\"\n", {{"user", "hola ñ"}}};
  platform::HttpRequest bare;
  messages_request(bare, body);
  EXPECT_EQ(bare.body, R"({"model":"m-17","max_tokens":4000,"system":"sys \"q\"\n",)"
                       R"("messages":[{"role":"user","content":"hola ñ"}]})");
  ASSERT_EQ(bare.headers.size(), 1u);
  EXPECT_EQ(bare.headers[0].name, "content-type");
  EXPECT_EQ(bare.headers[0].value, "application/json");

  platform::HttpRequest with_header;
  with_header.headers = {{"Content-Type", "application/json"}, {"x-api-key", "k"}};
  messages_request(with_header, body);
  EXPECT_EQ(with_header.headers.size(), 2u);
}

struct ReplyCase {
  std::string name;
  std::uint16_t status;
  std::string body;
  bool ok;
  std::string text;  // the answer or the error text
};

TEST(ReplyText, MapsEveryKindOfReply) {
  const std::string long_html = "<html>" + std::string(300, 'x') + "</html>";
  const std::string unavailable = config::service_unavailable_code();
  const std::vector<ReplyCase> cases = {
      {"text block after another type", 200,
       R"({"content":[{"type":"tool_use","id":"t"},{"type":"text","text":"second"}]})", true,
       "second"},
      {"first text block without text", 200,
       R"({"content":[{"type":"text"},{"type":"text","text":"later"}]})", true, ""},
      {"no text block", 200, R"({"content":[{"type":"image"}]})", true, ""},
      {"empty content", 200, R"({"content":[]})", true, ""},
      {"error null beside a text block", 200,
       R"({"content":[{"type":"text","text":" ok "}],"error":null})", true, "ok"},
      {"fenced text", 201, R"({"content":[{"type":"text","text":"```json\n{}\n```"}]})", true,
       "{}"},
      {"error object with empty content", 200,
       R"({"content":[],"error":{"type":"overloaded_error","message":"busy"}})", false,
       "[Anthropic overloaded_error] busy"},
      {"object without content", 200, R"({"id":"x"})", false,
       "JSON inválido: missing field `content` at line 1 column 10 — fragmento: {\"id\":\"x\"}"},
      {"text that is null", 200, R"({"content":[{"type":"text","text":null}]})", false,
       "JSON inválido: invalid type: null, expected a string at line 1 column 38 — fragmento: "
       R"({"content":[{"type":"text","text":null}]})"},
      {"content of the wrong shape", 200, R"({"content":"none"})", false,
       "JSON inválido: invalid type: string \"none\", expected a sequence at line 1 column 17 — "
       R"(fragmento: {"content":"none"})"},
      {"2xx body not JSON", 200, long_html, false,
       "JSON inválido: expected value at line 1 column 1 — fragmento: " + long_html.substr(0, 200)},
      {"unavailable, any message", 503,
       R"({"error":{"type":"service_temporarily_unavailable","message":"lo que sea"}})", false,
       unavailable},
      {"unavailable on a 4xx too", 429,
       R"({"type":"error","error":{"type":"service_temporarily_unavailable"}})", false,
       unavailable},
      {"error with type and message", 429,
       R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})", false,
       "[rate_limit_error] slow down"},
      {"error as a plain string", 500, R"({"error":"boom"})", false, "[error] Error del servidor"},
      {"error null", 500, R"({"error":null})", false, "[error] Error del servidor"},
      {"error without those keys", 500, R"({"error":{"code":7}})", false,
       "[error] Error del servidor"},
      {"error type not a string", 500, R"({"error":{"type":5,"message":"m"}})", false, "[error] m"},
      {"relay 401 like any other status", 401,
       R"({"error":{"type":"authentication_error","message":"no"}})", false,
       "[authentication_error] no"},
      {"502 with a plain-text body", 502, long_html, false,
       "Error HTTP 502 Bad Gateway: " + long_html.substr(0, 200)},
      {"JSON without error key", 500, R"({"message":"x"})", false,
       "Error HTTP 500 Internal Server Error: {\"message\":\"x\"}"},
      {"status without a standard phrase", 529, "overloaded", false,
       "Error HTTP 529 <unknown status code>: overloaded"},
      {"empty body", 404, "", false, "Error HTTP 404 Not Found: "},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::HttpResponse reply{c.status, std::string(platform::reason_phrase(c.status)), c.body};
    auto text = reply_text(reply);
    ASSERT_EQ(text.has_value(), c.ok) << (text ? *text : text.error());
    EXPECT_EQ(c.ok ? *text : text.error(), c.text);
  }
}

TEST(ExchangeErrorText, NamesEachFailureClass) {
  using platform::HttpFailure;
  EXPECT_EQ(exchange_error_text({HttpFailure::kClient, "d"}), "Error creando cliente HTTP: d");
  EXPECT_EQ(exchange_error_text({HttpFailure::kNetwork, "d"}), "Error de red: d");
  EXPECT_EQ(exchange_error_text({HttpFailure::kBody, "d"}), "Error leyendo respuesta: d");
}

class Budget : public ::testing::Test {
 protected:
  // 2026-12-15 12:00:00 UTC.
  test::FixedClock clock_ = test::FixedClock::at_unix_secs(1797336000);
  platform::ScopedClock scoped_{clock_};
  test::ScopedAppFolder folder_;

  void write_budget(const std::string& text) {
    test::write_file(folder_.app_folder() / "ai_budget.json", text);
  }
  [[nodiscard]] std::string budget_text() const {
    return test::read_file(folder_.app_folder() / "ai_budget.json");
  }
};
TEST_F(Budget, CountsAnythingButAValidRecordAsNoRequests) {
  const std::vector<std::pair<std::string, BudgetState>> cases = {
      {R"({"date":"2026-12-15","count":7})", {"2026-12-15", 7}},
      {R"({"count":7,"extra":[1],"date":"2026-12-15"})", {"2026-12-15", 7}},
      {"{}", {}},
      {"not json", {}},
      {"", {}},
      {R"({"date":"2026-12-15"})", {}},
      {R"({"date":"2026-12-15","count":"7"})", {}},
      {R"({"date":"2026-12-15","count":-1})", {}},
      {R"({"date":"2026-12-15","count":4294967296})", {}},
      {R"({"date":"2026-12-15","count":7} x)", {}},
  };
  for (const auto& [text, state] : cases) {
    SCOPED_TRACE(text);
    write_budget(text);
    EXPECT_EQ(budget_file().load(), state);
  }
}

struct BudgetCase {
  std::optional<std::string> before;  // none: no file
  bool allowed;
  std::string after_or_error;
};

TEST_F(Budget, CountsEachRequestOrRefusesAtTheLimit) {
  const std::string limit_tail =
      "). Esto protege tu crédito de la API ante un posible error de la app. Vuelve a intentarlo "
      "en unas horas o, si crees que esto es un error, contacta con soporte.";
  const std::vector<BudgetCase> cases = {
      {std::nullopt, true, "{\n  \"date\": \"2026-12-15\",\n  \"count\": 1\n}"},
      {R"({"date":"2026-12-15","count":49})", true,
       "{\n  \"date\": \"2026-12-15\",\n  \"count\": 50\n}"},
      {R"({"date":"2026-12-15","count":50})", false,
       "Límite diario de análisis con IA alcanzado (50/50" + limit_tail},
      {R"({"date":"2026-12-15","count":73})", false,
       "Límite diario de análisis con IA alcanzado (73/50" + limit_tail},
      {R"({"date":"2026-12-14","count":50})", true,
       "{\n  \"date\": \"2026-12-15\",\n  \"count\": 1\n}"},
      {"{}", true, "{\n  \"date\": \"2026-12-15\",\n  \"count\": 1\n}"},
      {"not json", true, "{\n  \"date\": \"2026-12-15\",\n  \"count\": 1\n}"},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.before.value_or("(no file)"));
    std::filesystem::remove_all(folder_.app_folder());
    if (c.before) write_budget(*c.before);
    const Status counted = count_request();
    ASSERT_EQ(counted.has_value(), c.allowed) << (counted ? "" : counted.error());
    if (c.allowed) {
      EXPECT_EQ(budget_text(), c.after_or_error);
    } else {
      EXPECT_EQ(counted.error(), c.after_or_error);
      EXPECT_EQ(budget_text(), *c.before);  // a refusal changes nothing
    }
    EXPECT_FALSE(
        std::filesystem::exists(core::temporary_path(folder_.app_folder() / "ai_budget.json")));
  }
}

TEST_F(Budget, OverlappingCallsNeverReadTheSameCount) {
  constexpr int kCalls = 20;
  std::vector<std::thread> threads;
  std::vector<int> refused(kCalls, 0);
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&refused, i] { refused[i] = count_request() ? 0 : 1; });
  }
  for (std::thread& t : threads) t.join();
  for (int r : refused) EXPECT_EQ(r, 0);
  EXPECT_EQ(budget_file().read(), (BudgetState{"2026-12-15", kCalls}));
}

TEST_F(Budget, AnUnwritableFolderAnswersTheSystemTextAndSendsNothing) {
  // A file where the application folder should be: nothing can be created in it.
  test::write_file(folder_.app_folder(), "x");
  const Status counted = count_request();
  ASSERT_FALSE(counted);
  EXPECT_FALSE(counted.error().empty());
  std::filesystem::remove(folder_.app_folder());
}

// call_model against raw servers standing in for the vendor and the relay,
// whose addresses these tests name in the environment as the process tests
// name them to the program's test build.

class CallModel : public ::testing::Test {
 protected:
  test::ScopedRule<&platform::ReplaceableRules::addresses> addresses_{
      &test::address_from_environment};

  static std::string reply_of(const std::string& body, bool close = true) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
  }
  static std::string local(std::uint16_t port, const std::string& path = "") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  test::ScopedAppFolder folder_;
  test::RawHttpServer relay_{
      {reply_of(R"({"content":[{"type":"text","text":"desde el relay"}]})")}};
  test::ScopedEnv relay_url_{std::string(config::kRelayUrlVariable), local(relay_.port(), "/r")};
};

TEST_F(CallModel, ARefusedKeyGoesToTheRelayWithoutWaitingForThe401sBody) {
  const test::ScopedEnv key(std::string(app::kApiKeyVariable), "sk-ant-refused-0003");
  const std::vector<std::pair<std::string, test::RawHttpServer::Script>> cases = {
      {"a whole error body",
       {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 58\r\nConnection: close\r\n\r\n"
        R"({"error":{"type":"authentication_error","message":"nope"}})"}},
      {"a body cut short",
       {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"err"}},
      {"a body that never comes",
       {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 100\r\n\r\n", true}},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    test::RawHttpServer vendor(script);
    const test::ScopedEnv base(std::string(config::kApiBaseVariable), local(vendor.port()));
    const std::size_t relayed = relay_.requests().size();
    auto answer = call_model("sistema", "usuario", 10);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "desde el relay");
    ASSERT_EQ(vendor.requests().size(), 1u);
    EXPECT_NE(vendor.requests()[0].find("x-api-key: sk-ant-refused-0003"), std::string::npos);
    EXPECT_EQ(relay_.requests().size(), relayed + 1);
  }
}

TEST_F(CallModel, AReplyLongerThanTheLimitIsAFailedRead) {
  // Announced over the limit and then stalling: refused without waiting.
  test::RawHttpServer long_reply({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                      std::to_string(kMostReplyBytes + 1) + "\r\n\r\n{\"content\":",
                                  true});
  const test::ScopedEnv relay(std::string(config::kRelayUrlVariable), local(long_reply.port()));
  auto answer = call_model("sistema", "usuario", 10);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Error leyendo respuesta: the body is longer than 8388608 bytes");
}

}  // namespace
}  // namespace zuv::ai
