// The analysis, script generation and the model gateway over `zuv --serve`,
// against mock-services (the remote services) and winsim (the machine).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/prompts.h"
#include "app/credentials.h"
#include "config/config.h"
#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/http_client.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"
#include "support/winsim_machine.h"
#include "support/zuv_process.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using platform::path_to_utf8;
using namespace std::chrono_literals;

constexpr bool kWindows = ZUV_TEST_WINDOWS_BUILD != 0;

std::string golden(const std::string& name) {
  return test::read_file(fs::path(ZUV_AI_GOLDEN_DIR) / name);
}

std::string json_text(std::string_view text) { return json::write_compact(std::string(text)); }

const json::Value& member(const json::Value& value, std::string_view key) {
  static const json::Value kNull;
  const json::Value* found = value.find(key);
  return found == nullptr ? kNull : *found;
}

std::string text_of(const json::Value& value) {
  const std::string* text = value.as_string();
  return text == nullptr ? std::string() : *text;
}

// The UTC day, counted here independently of the program.
std::string utc_day(int offset_days) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(system_clock::now()) + days(offset_days)};
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The mock-services that with_mock_services.sh started beside this program
// (on the Windows build the Linux program, which Wine cannot start with a
// pipe for its output).
class Mock {
 public:
  Mock() {
    const std::optional<std::string> url = platform::get_env("ZUV_TEST_MOCK_SERVICES");
    const std::string prefix = "http://127.0.0.1:";
    if (!url || !url->starts_with(prefix)) {
      throw std::runtime_error("run through with_mock_services.sh (ZUV_TEST_MOCK_SERVICES)");
    }
    port_ = static_cast<std::uint16_t>(std::stoul(url->substr(prefix.size())));
    reset();
  }

  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::uint16_t port() const { return port_; }

  void mode(const std::string& route, const std::string& mode, int status = 0,
            const std::string& body = "") const {
    control("/_control/mode", "{\"route\":" + json_text(route) + ",\"mode\":" + json_text(mode) +
                                  ",\"status\":" + std::to_string(status) +
                                  ",\"body\":" + json_text(body) + "}");
  }
  void release(const std::string& route) const {
    control("/_control/release", "{\"route\":" + json_text(route) + "}");
  }
  void reset() const { control("/_control/reset", "{}"); }

  // Every request received so far, or only those of one route.
  [[nodiscard]] std::vector<json::Value> received(const std::string& route = "") const {
    auto reply = test::http_request(port_, "GET", "/_control/received", "", {});
    if (!reply) throw std::runtime_error(reply.error());
    auto all = json::parse_value(reply->body);
    if (!all || all->as_array() == nullptr) throw std::runtime_error(reply->body);
    std::vector<json::Value> out;
    for (const json::Value& request : *all->as_array()) {
      if (route.empty() || text_of(member(request, "route")) == route) out.push_back(request);
    }
    return out;
  }

  // Waits (without a tight limit) until the route has received `count` requests.
  [[nodiscard]] std::vector<json::Value> await_received(const std::string& route,
                                                        std::size_t count) const {
    std::vector<json::Value> got;
    (void)test::eventually([&] { return (got = received(route)).size() >= count; }, 120s);
    return got;
  }

 private:
  void control(const std::string& path, const std::string& body) const {
    auto reply = test::http_request(port_, "POST", path, body, {});
    if (!reply || reply->status != 200) throw std::runtime_error("mock control " + path);
  }

  std::uint16_t port_ = 0;
};

using test::Machine;

class Ai : public ::testing::Test {
 protected:
  void SetUp() override {
    mock_ = std::make_unique<Mock>();
    api_ = std::make_unique<test::ScopedEnv>("ZUV_API_BASE", mock_->base());
    relay_ =
        std::make_unique<test::ScopedEnv>("ZUV_RELAY_URL", mock_->base() + "/relay/v1/messages");
    community_ = std::make_unique<test::ScopedEnv>("ZUV_COMMUNITY_BASE", mock_->base());
    key_ = std::make_unique<test::ScopedEnv>("ANTHROPIC_API_KEY", std::nullopt);
    forget_stored_key();
  }
  void TearDown() override { forget_stored_key(); }

  // The key the credential store may hold from an earlier test.
  static void forget_stored_key() { (void)app::credential_delete(std::string(app::kApiKeyUser)); }

  static std::string scan_json() { return golden("desktop_scan.json"); }

  static std::string args(std::initializer_list<std::pair<std::string, std::string>> members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
      if (out.size() > 1) out += ",";
      out += json_text(key) + ":" + value;
    }
    return out + "}";
  }

  static test::Reply generate(const test::ZuvProcess& zuv, const std::string& items = "[]",
                              const std::string& scan = scan_json()) {
    return zuv.call("generate_script",
                    args({{"optimizationsJson", json_text(items)}, {"scanJson", json_text(scan)}}));
  }
  static test::Reply analyze(const test::ZuvProcess& zuv, const std::string& scan = scan_json()) {
    return zuv.call("analyze_system", args({{"scanJson", json_text(scan)}}));
  }

  static void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string budget(int count, int day_offset = 0) {
    return "{\n  \"date\": \"" + utc_day(day_offset) +
           "\",\n  \"count\": " + std::to_string(count) + "\n}";
  }

  std::unique_ptr<Mock> mock_;
  std::unique_ptr<test::ScopedEnv> api_;
  std::unique_ptr<test::ScopedEnv> relay_;
  std::unique_ptr<test::ScopedEnv> community_;
  std::unique_ptr<test::ScopedEnv> key_;
};

std::string base_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::string_view line : lines) out += std::string(line) + "\n";
  return out;
}

// Every base command, in order: the script's start on a machine that has
// none of the base settings.
std::string all_base_lines() {
  using namespace ai::prompts;
  return base_lines({kBaseHeaderFirst, kBaseHeaderSecond, kBasePowerPlan, kBaseVisualEffects,
                     kBaseNetworkThrottling, kBaseGpuScheduling, kBaseMenuDelay, kBaseTcpAck,
                     kBaseHpet, kBaseGameDvr, kBaseSysMainStop, kBaseSysMainDisable,
                     kBaseTelemetryKey, kBaseTelemetryLevel});
}

TEST_F(Ai, DirectRequestIsTheGoldenBodyWithTheKeysHeaders) {
  test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-test-direct-0001");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const test::Reply reply = analyze(zuv);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(member(reply.value, "from_cache"), json::Value(false));

  const auto requests = mock_->received();
  ASSERT_EQ(requests.size(), 1u);  // no consent: no community request either
  const json::Value& request = requests[0];
  EXPECT_EQ(text_of(member(request, "route")), "messages");
  EXPECT_EQ(text_of(member(request, "path")), "/v1/messages");
  const json::Value& headers = member(request, "headers");
  EXPECT_EQ(text_of(member(headers, "content-type")), "application/json");
  EXPECT_EQ(text_of(member(headers, "x-api-key")), "sk-ant-test-direct-0001");
  EXPECT_EQ(text_of(member(headers, "anthropic-version")), "2023-06-01");
  EXPECT_TRUE(member(headers, config::relay_header_name()).is_null());
  EXPECT_EQ(text_of(member(request, "body")), golden("analysis_request.json"));
}

TEST_F(Ai, RelayRequestCarriesTheRelayHeaderAndNeitherKeyNorVersion) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  mock_->mode("relay", "text", 0, "Write-Host 'modelo'\r\n");
  // Keys out of order, and a maintenance item, which the model never sees.
  const std::string items =
      R"([{"titulo":"Prioridad de primer plano","descripcion":"Da más tiempo de CPU a la ventana activa.",)"
      R"("comando_preview":"Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl' -Name Win32PrioritySeparation -Value 38 -Type DWord"},)"
      R"({"titulo":"TRIM de l'SSD","comando_preview":"Optimize-Volume -DriveLetter C -ReTrim"}])";
  const test::Reply reply = generate(zuv, items);
  ASSERT_TRUE(reply.ok) << reply.error;

  const auto requests = mock_->received();
  ASSERT_EQ(requests.size(), 1u);
  const json::Value& request = requests[0];
  EXPECT_EQ(text_of(member(request, "route")), "relay");
  EXPECT_EQ(text_of(member(request, "path")), "/relay/v1/messages");
  const json::Value& headers = member(request, "headers");
  EXPECT_EQ(text_of(member(headers, config::relay_header_name())), config::relay_header_value());
  EXPECT_EQ(text_of(member(headers, "content-type")), "application/json");
  EXPECT_TRUE(member(headers, "x-api-key").is_null());
  EXPECT_TRUE(member(headers, "anthropic-version").is_null());
  EXPECT_EQ(text_of(member(request, "body")), golden("script_request.json"));

  // The fixture machine lacks every base setting; the model's CRLF line ends in LF.
  using namespace ai::prompts;
  EXPECT_EQ(text_of(member(reply.value, "script")), all_base_lines() + "Write-Host 'modelo'");
  EXPECT_EQ(text_of(member(reply.value, "maintenance_script")),
            "$ErrorActionPreference = 'Continue'\n"
            "Write-Host '[Zuv] Mantenimiento de disco (puede tardar hasta 30 min en HDD)...'\n"
            "Write-Host '[Zuv] TRIM de l''SSD'\n"
            "Optimize-Volume -DriveLetter C -ReTrim\n"
            "Write-Host '[Zuv] Mantenimiento de disco completado.'");
}

struct BudgetRow {
  std::string name;
  std::string before;  // "" for no file, "=" for the file the previous row left
  bool allowed;
  std::string after;
};

TEST_F(Ai, BudgetCountsEveryRequestBeforeSendingAndRefusesAtTheLimit) {
  const std::string refusal_tail =
      "). Esto protege tu crédito de la API ante un posible error de la app. Vuelve a intentarlo "
      "en unas horas o, si crees que esto es un error, contacta con soporte.";
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const fs::path file = zuv.app_dir() / "ai_budget.json";
  const std::vector<BudgetRow> rows = {
      {"no file", "", true, budget(1)},
      {"49 today", budget(49), true, budget(50)},
      {"50 after 49", "=", false, budget(50)},
      {"73 today", budget(73), false, budget(73)},
      {"50 yesterday", budget(50, -1), true, budget(1)},
      {"not a budget", "{}", true, budget(1)},
  };

  for (const BudgetRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.before != "=") {
      std::error_code ignored;
      fs::remove(file, ignored);
      if (!row.before.empty()) write_file(file, row.before);
    }
    mock_->reset();
    const test::Reply reply = generate(zuv);
    EXPECT_EQ(reply.ok, row.allowed) << reply.error;
    if (!row.allowed) {
      const std::string count = row.name.substr(0, 2);
      EXPECT_EQ(reply.error,
                "Límite diario de análisis con IA alcanzado (" + count + "/50" + refusal_tail);
      EXPECT_TRUE(mock_->received().empty());
    }
    EXPECT_EQ(test::read_file(file), row.after);
    for (const auto& entry : fs::directory_iterator(zuv.app_dir())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();  // no temporary left behind
    }
  }
}

TEST_F(Ai, TwoCopiesSharingOneFolderCountEveryRequestOnce) {
  test::ZuvProcess first(ZUV_TEST_SEAMS_EXE);
  test::ZuvProcess second(test::ZuvProcess::SharingFoldersWith{first});
  const test::ZuvProcess* copies[2] = {&first, &second};
  constexpr int kCalls = 20;
  std::vector<std::string> answers(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] { answers[i] = test::answered(generate(*copies[i % 2])); });
  }
  for (std::thread& caller : callers) caller.join();
  int succeeded = 0;
  for (const std::string& answer : answers) {
    if (!answer.starts_with("error: ") && !answer.starts_with("HTTP ")) ++succeeded;
  }
  EXPECT_EQ(succeeded, kCalls) << answers[0];
  EXPECT_EQ(test::read_file(first.app_dir() / "ai_budget.json"), budget(succeeded));
  EXPECT_EQ(mock_->received().size(), static_cast<std::size_t>(kCalls));
}

TEST_F(Ai, ARequestThatFailsInTheNetworkStillCounts) {
  const test::ClosedLoopbackPort closed;
  test::ScopedEnv relay("ZUV_RELAY_URL",
                        "http://127.0.0.1:" + std::to_string(closed.port()) + "/r");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const test::Reply reply = generate(zuv);
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error.starts_with("Error de red: ")) << reply.error;
  EXPECT_EQ(test::read_file(zuv.app_dir() / "ai_budget.json"), budget(1));
}

TEST_F(Ai, TwentyOverlappingScriptRequestsLeaveACountOfTwenty) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  constexpr int kCalls = 20;
  std::vector<int> ok(kCalls, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    threads.emplace_back([&zuv, &ok, i] { ok[i] = generate(zuv).ok ? 1 : 0; });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(ok[i], 1) << i;
  EXPECT_EQ(test::read_file(zuv.app_dir() / "ai_budget.json"), budget(kCalls));
  EXPECT_EQ(mock_->received("relay").size(), static_cast<std::size_t>(kCalls));
}

TEST_F(Ai, ARefusedKeyIsForgottenAndTheRelayAnswersTheSameCall) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  write_file(zuv.app_dir() / "store.json", "{\n  \"api_key\": \"sk-ant-refused-0002\"\n}");
  mock_->mode("messages", "error", 401);
  mock_->mode("relay", "text", 0, "Write-Host 'desde el relay'");
  const test::Reply reply = generate(zuv);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(text_of(member(reply.value, "script")).ends_with("\nWrite-Host 'desde el relay'"));

  const auto requests = mock_->received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(text_of(member(requests[0], "route")), "messages");
  EXPECT_EQ(text_of(member(member(requests[0], "headers"), "x-api-key")), "sk-ant-refused-0002");
  EXPECT_EQ(text_of(member(requests[1], "route")), "relay");
  EXPECT_EQ(text_of(member(requests[1], "body")), text_of(member(requests[0], "body")));

  auto store = json::parse_value(test::read_file(zuv.app_dir() / "store.json"));
  ASSERT_TRUE(store);
  EXPECT_TRUE(member(*store, "api_key").is_null());
  EXPECT_FALSE(app::credential_get(std::string(app::kApiKeyUser)));
  EXPECT_EQ(test::read_file(zuv.app_dir() / "ai_budget.json"), budget(1));

  // The next call goes straight to the relay: the credential store no longer
  // holds the key either.
  mock_->reset();
  mock_->mode("relay", "text", 0, "Write-Host 'otra vez'");
  ASSERT_TRUE(generate(zuv).ok);
  const auto again = mock_->received();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(text_of(member(again[0], "route")), "relay");
}

struct MappingRow {
  std::string mode;
  int status;
  std::string body;
  bool ok;
  std::string text;  // the error, or the end of the script
};

TEST_F(Ai, EveryKindOfReplyBecomesItsText) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const std::string html =
      "<html><body><h1>Bad Gateway</h1> upstream is not answering</body></html>";
  const std::string wrong_shape =
      R"({"id":"msg_mock","type":"message","role":"assistant","content":"none"})";
  // Not JSON, with a two-byte character at bytes 200 and 201: the fragment
  // stops before it.
  const std::string long_prose = std::string(199, 'a') + "é" + std::string(50, 'z');
  const std::string unavailable = config::service_unavailable_code();
  const std::vector<MappingRow> rows = {
      {"unavailable", 503, "", false, unavailable},
      {"unavailable", 429, "", false, unavailable},
      {"raw", 500,
       R"({"error":{"type":"service_temporarily_unavailable","message":"vuelve luego"}})", false,
       unavailable},
      {"error", 429, "", false, "[rate_limit_error] mock failure 429"},
      {"error", 401, "", false, "[authentication_error] mock failure 401"},  // from the relay
      {"not_json", 502, "", false, "Error HTTP 502 Bad Gateway: " + html},
      {"raw", 529, "overloaded", false, "Error HTTP 529 <unknown status code>: overloaded"},
      {"raw", 500, R"({"error":"boom"})", false, "[error] Error del servidor"},
      {"raw", 500, R"({"error":null})", false, "[error] Error del servidor"},
      {"raw", 500, R"({"error":{}})", false, "[error] Error del servidor"},
      {"raw", 500, R"({"error":{"type":"api_error"}})", false, "[api_error] Error del servidor"},
      {"raw", 500, R"({"detail":"x"})", false,
       "Error HTTP 500 Internal Server Error: {\"detail\":\"x\"}"},
      {"raw", 200, R"({"content":[],"error":{"type":"overloaded_error","message":"m"}})", false,
       "[Anthropic overloaded_error] m"},
      {"raw", 200, R"({"content":[{"type":"text","text":"Write-Host 'uno'"}],"error":null})", true,
       "Write-Host 'uno'"},
      {"raw", 200, R"({"id":"x"})", false,
       "JSON inválido: missing field `content` at line 1 column 10 — fragmento: {\"id\":\"x\"}"},
      {"raw", 200, "[]", false,
       "JSON inválido: invalid length 0, expected struct ApiResponse with 2 elements at line 1 "
       "column 2 — fragmento: []"},
      {"raw", 200, long_prose, false,
       "JSON inválido: expected value at line 1 column 1 — fragmento: " + std::string(199, 'a')},
      {"wrong_shape", 0, "", false,
       "JSON inválido: invalid type: string \"none\", expected a sequence at line 1 column 69 — "
       "fragmento: " +
           wrong_shape},
      {"raw", 200,
       R"({"content":[{"type":"thinking","text":"x"},{"type":"text","text":"Write-Host 'dos'"}]})",
       true, "Write-Host 'dos'"},
      {"raw", 200, R"({"content":[{"type":"text"},{"type":"text","text":"Write-Host 'tres'"}]})",
       true, ""},
      {"raw", 200, R"({"content":[{"type":"thinking","text":"Write-Host 'no'"}]})", true, ""},
      {"raw", 200, R"({"content":[]})", true, ""},
      {"text", 0, "Aquí va:\n```powershell\nWrite-Host 'cerca'\n```\nSuerte.", true,
       "Write-Host 'cerca'"},
      {"text", 0, "  ```Write-Host 'una'```  \n", true, "```Write-Host 'una'```"},
      {"text", 0, "\n```powershell\nWrite-Host 'abierta'\n", true,
       "```powershell\nWrite-Host 'abierta'"},
      {"text", 0, "```ps\nWrite-Host 'a'\n```\nentre\n```ps\nWrite-Host 'b'\n```\nfin", true,
       "Write-Host 'a'\n```\nentre\n```ps\nWrite-Host 'b'"},
  };
  // The fixture machine lacks every base setting, so a script is the whole
  // base block and then the reply's text.
  const std::string base = all_base_lines();
  for (const MappingRow& row : rows) {
    SCOPED_TRACE(row.mode + " " + std::to_string(row.status) + " " + row.body);
    std::error_code ignored;
    fs::remove(zuv.app_dir() / "ai_budget.json", ignored);
    mock_->mode("relay", row.mode, row.status, row.body);
    const test::Reply reply = generate(zuv);
    ASSERT_EQ(reply.ok, row.ok) << reply.error;
    if (row.ok) {
      EXPECT_EQ(text_of(member(reply.value, "script")), base + row.text);
    } else {
      EXPECT_EQ(reply.error, row.text);
    }
  }
}

// state.json with the last analysis stamped `timestamp`.
void restamp_cache(const fs::path& file, std::uint64_t timestamp) {
  auto cache = json::parse_value(test::read_file(file));
  ASSERT_TRUE(cache) << cache.error();
  json::Value::Object* members = cache->as_object();
  ASSERT_NE(members, nullptr);
  for (auto& [key, value] : *members) {
    if (key == "last_analysis") value.set("timestamp", json::Value(timestamp));
  }
  std::ofstream(file, std::ios::binary) << json::write_pretty(*cache);
}

TEST_F(Ai, TheCacheAnswersTheSameConfigurationForSevenDays) {
  // The program's clock stands still at this second, so the cache's age is
  // known to the second however long each call takes.
  const std::uint64_t now = unix_now();
  test::ScopedEnv stopped("ZUV_TEST_FIXED_UNIX_SECS", std::to_string(now));
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  const fs::path cache = zuv.app_dir() / "state.json";
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  // One analysis: whether it came from the cache, after checking that only a
  // miss asks the model and that the counters follow.
  const auto analysis = [&]() -> bool {
    const std::size_t asked_before = mock_->received("relay").size();
    const test::Reply reply = analyze(zuv);
    EXPECT_TRUE(reply.ok) << reply.error;
    const bool from_cache = member(reply.value, "from_cache") == json::Value(true);
    EXPECT_EQ(mock_->received("relay").size(), asked_before + (from_cache ? 0 : 1));
    if (from_cache) {
      ++hits;
      EXPECT_EQ(member(reply.value, "response_time_ms"), json::Value(0));
    } else {
      ++misses;
    }
    const test::Reply stats = zuv.call("get_cache_stats");
    EXPECT_TRUE(stats.ok) << stats.error;
    EXPECT_EQ(member(stats.value, "hit_count"), json::Value(hits));
    EXPECT_EQ(member(stats.value, "miss_count"), json::Value(misses));
    return from_cache;
  };

  EXPECT_FALSE(analysis()) << "first analysis";
  EXPECT_TRUE(analysis()) << "same configuration";

  restamp_cache(cache, now - 604'800);
  EXPECT_TRUE(analysis()) << "seven days exactly";
  restamp_cache(cache, now - 604'801);
  EXPECT_FALSE(analysis()) << "seven days and one second";
  restamp_cache(cache, now + 86'400);
  EXPECT_TRUE(analysis()) << "stamped tomorrow";

  // A cache hit is not a model request: only the misses were counted.
  EXPECT_EQ(test::read_file(zuv.app_dir() / "ai_budget.json"), budget(static_cast<int>(misses)));
}

TEST_F(Ai, PinsWrittenWhileTheModelThinksAreKept) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  mock_->mode("relay", "hold");
  test::Reply reply;
  std::thread analysis([&] { reply = analyze(zuv); });
  ASSERT_EQ(mock_->await_received("relay", 1).size(), 1u);
  // What a run that pinned its parameters meanwhile leaves behind.
  write_file(zuv.app_dir() / "state.json",
             "{\n  \"version\": \"1.0\",\n  \"hardware_id\": \"\",\n  \"last_analysis\": null,\n"
             "  \"history\": [],\n  \"hit_count\": 0,\n  \"miss_count\": 0,\n"
             "  \"pinned_params\": {\n    \"vm.swappiness\": \"10\"\n  }\n}");
  mock_->release("relay");
  analysis.join();
  ASSERT_TRUE(reply.ok) << reply.error;
  auto cache = json::parse_value(test::read_file(zuv.app_dir() / "state.json"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(text_of(member(member(*cache, "pinned_params"), "vm.swappiness")), "10");
  EXPECT_EQ(member(*cache, "miss_count"), json::Value(1));
  EXPECT_EQ(text_of(member(member(*cache, "last_analysis"), "analysis_json")),
            text_of(member(reply.value, "analysis_json")));
  EXPECT_EQ(text_of(member(*cache, "hardware_id")), "8cores_16383MB");
}

TEST_F(Ai, PinnedValuesLeadWithTheKnownKeysInTheirOrder) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  write_file(zuv.app_dir() / "state.json",
             "{\"version\":\"1.0\",\"hardware_id\":\"\",\"last_analysis\":null,\"history\":[],"
             "\"hit_count\":0,\"miss_count\":0,\"pinned_params\":{\"zz.custom\":\"1\","
             "\"vm.swappiness\":\"10\",\"nvme_nr_requests\":\"1023\"}}");
  ASSERT_TRUE(analyze(zuv).ok);
  const auto requests = mock_->received("relay");
  ASSERT_EQ(requests.size(), 1u);
  auto body = json::parse_value(text_of(member(requests[0], "body")));
  ASSERT_TRUE(body);
  const std::string user = text_of(member(member(*body, "messages").as_array()->at(0), "content"));
  EXPECT_NE(user.find("\n\n" + std::string(ai::prompts::kPinnedHeader) +
                      "\n- NVMe nr_requests: 1023\n- vm.swappiness: 10\n- zz.custom: 1\n\n"
                      "YA SE APLICAN SIEMPRE"),
            std::string::npos)
      << user;
}

struct CommunityRow {
  std::string name;
  std::string consent;  // the set_corvel_opt_in value, "" to leave it undecided
  std::string lookup_mode;
  std::string lookup_body;
  bool hint;
};

TEST_F(Ai, TheCommunityHintNeedsConsentAndACompleteAnswer) {
  const std::string complete_but_no_opts =
      R"({"found":true,"cpu":"x","n_muestras":3,"mejora":-3,"score_antes":1,"score_desp":2,)"
      R"("governor":"g","scheduler":"s","hugepages":"h","swappiness":1,"opts":null})";
  const std::string hint =
      "\n\nDATO DE LA COMUNIDAD (ZUV Corvel, 42 muestras para esta CPU): otros usuarios con el "
      "mismo modelo de CPU consiguieron una mejora media de hasta 12 puntos con esta "
      "configuración: governor=high-performance, scheduler=Samsung SSD 970 EVO Plus 1TB, "
      "hugepages=madvise, swappiness=50. Tenlo como referencia, no como obligación — prioriza "
      "siempre el estado real de ESTA máquina.";
  const std::vector<CommunityRow> rows = {
      {"undecided", "", "normal", "", false},
      {"refused", "false", "normal", "", false},
      {"consented", "true", "normal", "", true},
      {"consented, a member null", "true", "raw", complete_but_no_opts, false},
      {"consented, nothing found", "true", "not_found", "", false},
      {"consented, lookup fails", "true", "error", "", false},
  };
  for (const CommunityRow& row : rows) {
    SCOPED_TRACE(row.name);
    mock_->reset();
    test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
    if (!row.consent.empty()) {
      ASSERT_TRUE(zuv.call("set_corvel_opt_in", "{\"value\":" + row.consent + "}").ok);
    }
    mock_->mode("corvel_best", row.lookup_mode, row.lookup_mode == "error" ? 404 : 0,
                row.lookup_body);
    // The upload waits at the service until released: the answer does not.
    mock_->mode("corvel", "hold");
    const test::Reply reply = analyze(zuv);
    ASSERT_TRUE(reply.ok) << reply.error;

    const auto asked = mock_->received("relay");
    ASSERT_EQ(asked.size(), 1u);
    auto body = json::parse_value(text_of(member(asked[0], "body")));
    ASSERT_TRUE(body);
    const std::string user =
        text_of(member(member(*body, "messages").as_array()->at(0), "content"));
    EXPECT_EQ(user.ends_with(hint), row.hint);
    EXPECT_TRUE(user.ends_with(std::string(ai::prompts::kAnalysisAnswerSkeleton)) || row.hint);

    if (row.consent != "true") {
      // No lookup and no contribution: not one request to the community service.
      EXPECT_TRUE(mock_->received("corvel_best").empty());
      EXPECT_TRUE(mock_->received("corvel").empty());
      continue;
    }
    const auto lookups = mock_->received("corvel_best");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(text_of(member(member(lookups[0], "params"), "cpu")),
              "AMD Ryzen 7 5800X 8-Core Processor");
    const auto uploads = mock_->await_received("corvel", 1);
    ASSERT_EQ(uploads.size(), 1u);
    mock_->release("corvel");
    const json::Value& headers = member(uploads[0], "headers");
    EXPECT_EQ(text_of(member(headers, "content-type")), "application/json");
    EXPECT_EQ(text_of(member(headers, "x-corvel-version")), "1.0.8");
    const std::string sent = text_of(member(uploads[0], "body"));
    EXPECT_TRUE(sent.starts_with(
        R"({"zuv_version":"1.0.8","timestamp_date":")" + utc_day(0) +
        R"(","cpu_model":"AMD Ryzen 7 5800X 8-Core Processor","cpu_cores":8,"ram_gb":16,)"))
        << sent;
    EXPECT_TRUE(sent.ends_with(R"("score_antes":62,"score_despues":81,"mejora_pts":19,)"
                               R"("optimizaciones":["CPU: Prioridad de primer plano",)"
                               R"("Sistema: Desactivar indexado de búsqueda",)"
                               R"("Storage: Optimizar la unidad del sistema"],"num_cambios":3})"))
        << sent;
  }
}

TEST_F(Ai, ACachedAnswerSendsNothingToTheCommunity) {
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  ASSERT_TRUE(zuv.call("set_corvel_opt_in", "{\"value\":true}").ok);
  ASSERT_TRUE(analyze(zuv).ok);
  ASSERT_EQ(mock_->await_received("corvel", 1).size(), 1u);
  mock_->reset();
  const test::Reply again = analyze(zuv);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(member(again.value, "from_cache"), json::Value(true));
  EXPECT_TRUE(mock_->received().empty());
}

// The program's scan of a machine whose power scheme reads as `governor`.
// Wine has no PowerGetActiveScheme, so the Windows build reads no scheme and
// says "balanced"; there the scan carries the machine's scheme, as the Linux
// build reads it through powercfg.
std::string scan_of(const test::ZuvProcess& zuv, const std::string& governor) {
  test::Reply reply = zuv.call("scan_system");
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(text_of(member(reply.value, "cpu_governor")), kWindows ? "balanced" : governor);
  reply.value.set("cpu_governor", json::Value(governor));
  return json::write_compact(reply.value);
}

TEST_F(Ai, TheBaseBlockHoldsExactlyTheSettingsTheMachineLacks) {
  using namespace ai::prompts;
  struct Row {
    std::string preset;
    std::string governor;
    std::vector<std::string_view> base;
  };
  const std::vector<Row> rows = {
      {"tuned", "ultimate-performance", {kBaseHeaderFirst, kBaseHeaderSecond}},
      {"desktop",
       "balanced",
       {kBaseHeaderFirst, kBaseHeaderSecond, kBasePowerPlan, kBaseVisualEffects,
        kBaseNetworkThrottling, kBaseGpuScheduling, kBaseMenuDelay, kBaseTcpAck, kBaseHpet,
        kBaseGameDvr, kBaseSysMainStop, kBaseSysMainDisable, kBaseTelemetryKey,
        kBaseTelemetryLevel}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.preset);
    Machine machine(row.preset);
    // The desktop machine also forces the platform clock, so it lacks every setting.
    if (row.preset == "desktop") machine.powershell("bcdedit /set useplatformclock true");
    test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
    // The model's own platform clock line never reaches the script.
    mock_->mode(
        "relay", "text", 0,
        "Write-Host 'modelo'\r\nbcdedit /set useplatformclock true\r\nWrite-Host 'fin'\r\n");
    const test::Reply reply = generate(zuv, "[]", scan_of(zuv, row.governor));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(text_of(member(reply.value, "script")),
              base_lines(row.base) + "Write-Host 'modelo'\nWrite-Host 'fin'");
    EXPECT_TRUE(member(reply.value, "maintenance_script").is_null());
  }
}

TEST_F(Ai, AModelLineThePolicyRefusesRefusesTheWholeScript) {
  Machine machine("tuned");
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  mock_->mode("relay", "text", 0,
              "Write-Host 'limpieza'\nRemove-Item -Recurse -Force C:\\Windows\\Temp\\x");
  const test::Reply reply = generate(zuv, "[]", scan_of(zuv, "ultimate-performance"));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "Script violó políticas de seguridad:\n[MASS_DELETE] línea 4: borrado masivo de "
            "directorios de sistema/usuario está prohibido");
}

TEST_F(Ai, PlainHttpOffLoopbackIsNeverUsed) {
  // localhost reaches the mock too, but only 127.0.0.1 and [::1] may replace
  // an address over plain http: the built-in addresses stay, and they lie
  // under .invalid, so nothing reaches any service.
  test::ScopedEnv relay("ZUV_RELAY_URL",
                        "http://localhost:" + std::to_string(mock_->port()) + "/relay/v1/messages");
  test::ScopedEnv community("ZUV_COMMUNITY_BASE",
                            "http://localhost:" + std::to_string(mock_->port()));
  test::ZuvProcess zuv(ZUV_TEST_SEAMS_EXE);
  ASSERT_TRUE(zuv.call("set_corvel_opt_in", "{\"value\":true}").ok);
  const test::Reply script = generate(zuv);
  ASSERT_FALSE(script.ok);
  EXPECT_TRUE(script.error.starts_with("Error de red: ")) << script.error;
  const test::Reply analysis = analyze(zuv);
  ASSERT_FALSE(analysis.ok);
  EXPECT_TRUE(analysis.error.starts_with("Error de red: ")) << analysis.error;

  // With a key the direct service is asked instead, and the key stays home.
  test::ScopedEnv api("ZUV_API_BASE", "http://localhost:" + std::to_string(mock_->port()));
  test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-test-direct-0003");
  test::ZuvProcess keyed(ZUV_TEST_SEAMS_EXE);
  const test::Reply direct = generate(keyed);
  ASSERT_FALSE(direct.ok);
  EXPECT_TRUE(direct.error.starts_with("Error de red: ")) << direct.error;
  EXPECT_TRUE(mock_->received().empty());
}

// The shipped program itself, which on Windows keeps its state in the system's
// folders (a CTest entry of its own, it_ai_shipped).
class ShippedProgram : public Ai {};

TEST_F(ShippedProgram, TakesNoServiceAddressFromItsEnvironment) {
  // The fixture points the relay and the community service at the stand-in;
  // the update manifest goes there too. The built-in addresses lie under
  // .invalid, so whatever the shipped program sends reaches nothing.
  test::ScopedEnv update("ZUV_UPDATE_ENDPOINT",
                         mock_->base() + "/releases/latest/download/latest.json");
  {
    test::ZuvProcess shipped(ZUV_TEST_ZUV_EXE);
    ASSERT_TRUE(shipped.call("set_corvel_opt_in", "{\"value\":true}").ok);
    const test::Reply script = generate(shipped);
    ASSERT_FALSE(script.ok);
    EXPECT_TRUE(script.error.starts_with("Error de red: ")) << script.error;
    const test::Reply analysis = analyze(shipped);
    ASSERT_FALSE(analysis.ok);
    EXPECT_TRUE(analysis.error.starts_with("Error de red: ")) << analysis.error;
    const test::Reply check = shipped.call("plugin%3Aupdater%7Ccheck");
    ASSERT_FALSE(check.ok);
    EXPECT_TRUE(check.error.starts_with("the update server could not be reached: ")) << check.error;
    EXPECT_TRUE(mock_->received().empty());
  }
  // The test build, started the same way, is sent to the stand-in.
  test::ZuvProcess seams(ZUV_TEST_SEAMS_EXE);
  EXPECT_TRUE(generate(seams).ok);
  EXPECT_TRUE(seams.call("plugin%3Aupdater%7Ccheck").ok);
  EXPECT_EQ(mock_->received("relay").size(), 1u);
  EXPECT_EQ(mock_->received("manifest").size(), 1u);
}

}  // namespace
}  // namespace zuv
