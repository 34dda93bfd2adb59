#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "canned.h"
#include "minisign.h"
#include "mock_server.h"
#include "shell/updater/minisign.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

Reply http(const std::string& method, const std::string& url, const std::string& body = "",
           const std::vector<std::string>& headers = {}, long timeout_ms = 10000) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

std::string decode_base64(const std::string& text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    auto at =
        std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

const std::string kAnalysisSystem =
    "Eres un experto en optimizacion Windows. Respondes SOLO con JSON valido sin markdown.\n"
    "PERFIL OBJETIVO: Equilibrado. Optimiza el balance general de rendimiento, estabilidad y "
    "consumo energético.";
const std::string kScriptSystem =
    "Experto en PowerShell/Windows. Genera script de optimizacion para: windows Microsoft Windows "
    "10 Pro, AMD Ryzen 7 5800X 8-Core Processor, GPU: NVIDIA GeForce RTX 3070, 16GB RAM. ...";

std::string messages_body(const std::string& system) {
  return Json{{"model", "claude-test-model"},
              {"max_tokens", 4000},
              {"system", system},
              {"messages", Json::array({{{"role", "user"}, {"content", "datos"}}})}}
      .dump();
}

const std::vector<std::string> kDirectHeaders = {
    "content-type: application/json", "x-api-key: sk-test", "anthropic-version: 2023-06-01"};
const std::vector<std::string> kRelayHeaders = {"content-type: application/json",
                                                "x-zuv-client: zuv-test-relay01"};

class MockServices : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = server_.start(0);
    ASSERT_GT(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  void set_mode(const std::string& route, const std::string& mode, int status = 0,
                int delay_ms = 0) {
    Reply r = http(
        "POST", base_ + "/_control/mode",
        Json{{"route", route}, {"mode", mode}, {"status", status}, {"delay_ms", delay_ms}}.dump());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  Json received() { return Json::parse(http("GET", base_ + "/_control/received").body); }
  // The text of the first content block of a Messages reply.
  static std::string reply_text(const Reply& r) {
    Json body = Json::parse(r.body);
    return body["content"][0]["text"].get<std::string>();
  }

  mock::Server server_;
  int port_ = 0;
  std::string base_;
};

TEST_F(MockServices, AnswersTheAnalysisAndTheScriptPrompt) {
  Reply analysis =
      http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem), kDirectHeaders);
  ASSERT_EQ(analysis.status, 200) << analysis.body;
  Json body = Json::parse(analysis.body);
  EXPECT_EQ(body["content"][0]["type"], "text");
  EXPECT_EQ(body["model"], "claude-test-model");
  Json reply = Json::parse(reply_text(analysis));
  for (const char* key : {"analisis", "score_actual", "score_optimizado", "optimizaciones"}) {
    EXPECT_TRUE(reply.contains(key)) << key;
  }
  ASSERT_FALSE(reply["optimizaciones"].empty());
  for (const Json& opt : reply["optimizaciones"]) {
    for (const char* key : {"id", "categoria", "titulo", "descripcion", "impacto", "riesgo",
                            "mejora_estimada", "aplicar", "comando_preview", "tiempo_estimado"}) {
      EXPECT_TRUE(opt.contains(key)) << key;
    }
  }

  Reply script = http("POST", base_ + "/v1/messages", messages_body(kScriptSystem), kDirectHeaders);
  ASSERT_EQ(script.status, 200);
  EXPECT_EQ(reply_text(script), mock::canned_script());

  Reply other = http("POST", base_ + "/v1/messages", messages_body("Hola"), kDirectHeaders);
  EXPECT_EQ(other.status, 400);

  Json got = received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["route"], "messages");
  EXPECT_EQ(got[0]["headers"]["x-api-key"], "sk-test");
  EXPECT_EQ(got[0]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(got[0]["body"], messages_body(kAnalysisSystem));
}

TEST_F(MockServices, DirectPathWantsAKeyAndRelayItsHeader) {
  Reply no_key = http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem),
                      {"content-type: application/json", "anthropic-version: 2023-06-01"});
  EXPECT_EQ(no_key.status, 401);
  EXPECT_EQ(Json::parse(no_key.body)["error"]["type"], "authentication_error");

  Reply bare = http("POST", base_ + "/relay/v1/messages", messages_body(kAnalysisSystem),
                    {"content-type: application/json", "x-zuv-client: wrong"});
  EXPECT_EQ(bare.status, 403);
  Reply relayed =
      http("POST", base_ + "/relay/v1/messages", messages_body(kAnalysisSystem), kRelayHeaders);
  ASSERT_EQ(relayed.status, 200);
  EXPECT_EQ(reply_text(relayed), mock::canned_analysis());
  Json got = received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]["route"], "relay");
  EXPECT_FALSE(got[2]["headers"].contains("x-api-key"));
}

struct ModeCase {
  const char* mode;
  int status;
  long expected_status;
  const char* error_type;  // the reply's error.type, or nullptr
};

TEST_F(MockServices, MessagesFailureModes) {
  const std::vector<ModeCase> cases = {
      {"error", 401, 401, "authentication_error"},
      {"error", 429, 429, "rate_limit_error"},
      {"error", 500, 500, "api_error"},
      {"error", 529, 529, "overloaded_error"},
      {"unavailable", 0, 503, "service_temporarily_unavailable"},
      {"not_json", 0, 200, nullptr},
      {"not_json", 502, 502, nullptr},
  };
  for (const char* route : {"messages", "relay"}) {
    const std::string path = std::string(route) == "relay" ? "/relay/v1/messages" : "/v1/messages";
    const auto& headers = std::string(route) == "relay" ? kRelayHeaders : kDirectHeaders;
    for (const ModeCase& c : cases) {
      SCOPED_TRACE(std::string(route) + " " + c.mode + " " + std::to_string(c.status));
      set_mode(route, c.mode, c.status);
      Reply r = http("POST", base_ + path, messages_body(kAnalysisSystem), headers);
      EXPECT_EQ(r.status, c.expected_status);
      Json body = Json::parse(r.body, nullptr, false);
      if (c.error_type) {
        EXPECT_EQ(body["error"]["type"], c.error_type);
      } else {
        EXPECT_TRUE(body.is_discarded()) << r.body;
      }
    }
  }
}

TEST_F(MockServices, MessagesReplyShapes) {
  set_mode("messages", "wrong_shape");
  Json wrong = Json::parse(
      http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem), kDirectHeaders).body);
  EXPECT_FALSE(wrong["content"].is_array());

  set_mode("messages", "fenced");
  EXPECT_EQ(reply_text(http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem),
                            kDirectHeaders)),
            "```json\n" + mock::canned_analysis() + "\n```");
  EXPECT_EQ(reply_text(
                http("POST", base_ + "/v1/messages", messages_body(kScriptSystem), kDirectHeaders)),
            "```powershell\n" + mock::canned_script() + "\n```");

  set_mode("messages", "prose");
  const std::string prose = reply_text(
      http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem), kDirectHeaders));
  EXPECT_EQ(prose,
            "Aquí tienes el resultado:\n" + mock::canned_analysis() + "\nEspero que te sirva.");
  EXPECT_TRUE(Json::parse(prose, nullptr, false).is_discarded());
}

TEST_F(MockServices, SlowReplyOutlastsTheClientsLimit) {
  set_mode("messages", "slow", 0, 20000);
  Reply slow =
      http("POST", base_ + "/v1/messages", messages_body(kAnalysisSystem), kDirectHeaders, 300);
  EXPECT_EQ(slow.code, CURLE_OPERATION_TIMEDOUT);
  // The stalled reply holds no other route.
  Reply other = http("GET", base_ + "/corvel/best?cpu=x");
  EXPECT_EQ(other.status, 200);
}

TEST_F(MockServices, CommunityLookupAndContribution) {
  Reply best = http("GET", base_ + "/corvel/best?cpu=AMD+Ryzen+7+5800X+8-Core+Processor");
  ASSERT_EQ(best.status, 200);
  Json hint = Json::parse(best.body);
  EXPECT_EQ(hint["found"], true);
  EXPECT_EQ(hint["cpu"], "AMD Ryzen 7 5800X 8-Core Processor");
  for (const char* key : {"n_muestras", "mejora", "score_antes", "score_desp", "governor",
                          "scheduler", "hugepages", "swappiness", "opts"}) {
    EXPECT_FALSE(hint[key].is_null()) << key;
  }
  set_mode("corvel_best", "not_found");
  EXPECT_EQ(Json::parse(http("GET", base_ + "/corvel/best?cpu=x").body)["found"], false);
  set_mode("corvel_best", "wrong_shape");
  EXPECT_TRUE(Json::parse(http("GET", base_ + "/corvel/best?cpu=x").body)["found"].is_string());
  set_mode("corvel_best", "error", 404);
  EXPECT_EQ(http("GET", base_ + "/corvel/best?cpu=x").status, 404);

  const std::string payload = R"({"zuv_version":"1.0.8","num_cambios":0})";
  Reply sent = http("POST", base_ + "/corvel", payload,
                    {"content-type: application/json", "X-Corvel-Version: 1.0.8"});
  EXPECT_EQ(sent.status, 200);
  Json got = received();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]["params"]["cpu"], "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(got[4]["route"], "corvel");
  EXPECT_EQ(got[4]["body"], payload);
  EXPECT_EQ(got[4]["headers"]["x-corvel-version"], "1.0.8");
}

TEST_F(MockServices, UpdatePackageVerifiesWithTheTestKey) {
  const mock::TestKey& key = mock::test_key();
  EXPECT_EQ(decode_base64(key.updater_pubkey), key.public_key_file);
  Json keys = Json::parse(http("GET", base_ + "/_control/keys").body);
  EXPECT_EQ(keys["updater_pubkey"], key.updater_pubkey);
  // The key served is one the updater itself takes as its setting.
  auto served_key = zuv::shell::parse_updater_pubkey(keys["updater_pubkey"].get<std::string>());
  ASSERT_TRUE(served_key) << served_key.error();

  const fs::path dir = fs::temp_directory_path() / ("mock-update-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Verdicts {
    int minisign;  // the tool's exit status
    bool updater;  // our own verification with the served key
  };
  std::string served;
  auto verify = [&]() {
    Json manifest = Json::parse(http("GET", base_ + "/releases/latest/download/latest.json").body);
    EXPECT_EQ(manifest["version"], "1.0.9");
    const Json& platform = manifest["platforms"]["windows-x86_64"];
    const std::string url = platform["url"].get<std::string>();
    EXPECT_TRUE(url.starts_with(base_ + "/releases/download/")) << url;
    Reply package = http("GET", url);
    EXPECT_EQ(package.status, 200);
    served = package.body;
    const std::string signature = decode_base64(platform["signature"].get<std::string>());
    std::ofstream(dir / "package.exe", std::ios::binary) << package.body;
    std::ofstream(dir / "package.exe.minisig", std::ios::binary) << signature;
    // minisign itself judges the signature, and so does the updater's code.
    const std::string command = "minisign -V -q -P " + key.public_key_line + " -m '" +
                                (dir / "package.exe").string() + "' -x '" +
                                (dir / "package.exe.minisig").string() + "' >/dev/null 2>&1";
    auto parsed = zuv::shell::parse_signature(signature);
    const bool updater =
        parsed && zuv::shell::verify_minisign(*served_key, *parsed, package.body).has_value();
    return Verdicts{std::system(command.c_str()), updater};
  };
  const Verdicts good = verify();
  EXPECT_EQ(good.minisign, 0);
  EXPECT_TRUE(good.updater);
  // A file of the test's own is offered as the package, and signed.
  const std::string own = "MZ a program of the test's own\n" + std::string(3, '\0') + "end";
  std::ofstream(dir / "own.exe", std::ios::binary) << own;
  Reply file_mode = http(
      "POST", base_ + "/_control/mode",
      Json{{"route", "package"}, {"mode", "file"}, {"body", (dir / "own.exe").string()}}.dump());
  ASSERT_EQ(file_mode.status, 200) << file_mode.body;
  const Verdicts own_file = verify();
  EXPECT_EQ(own_file.minisign, 0);
  EXPECT_TRUE(own_file.updater);
  EXPECT_EQ(served, own);
  set_mode("manifest", "bad_signature");
  const Verdicts bad = verify();
  EXPECT_NE(bad.minisign, 0);
  EXPECT_FALSE(bad.updater);
  fs::remove_all(dir);
}

TEST_F(MockServices, ControlRefusesUnknownModesAndResets) {
  Reply bad = http("POST", base_ + "/_control/mode", R"({"route":"corvel","mode":"fenced"})");
  EXPECT_EQ(bad.status, 400);
  set_mode("corvel", "error", 500);
  EXPECT_EQ(http("POST", base_ + "/corvel", "{}").status, 500);
  EXPECT_EQ(http("POST", base_ + "/_control/reset", "").status, 200);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(http("POST", base_ + "/corvel", "{}").status, 200);
}

TEST_F(MockServices, ResetTakesARequestWithNoBodyAtAll) {
  set_mode("corvel", "error", 500);
  ASSERT_EQ(http("POST", base_ + "/corvel", "{}").status, 500);
  // No Content-Length, no body: what `curl -X POST URL` sends.
  Reply reset;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (base_ + "/_control/reset").c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reset.body);
  reset.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reset.status);
  curl_easy_cleanup(curl);
  ASSERT_EQ(reset.code, CURLE_OK);
  EXPECT_EQ(reset.status, 200);
  EXPECT_EQ(reset.body, R"({"ok":true})");
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(http("POST", base_ + "/corvel", "{}").status, 200);
}

TEST(MockServicesProgram, PrintsItsAddressAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = MOCK_SERVICES_EXE;
  char* argv[] = {exe.data(), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  std::string line;
  char c = 0;
  while (line.size() < 200 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(line, m, std::regex(R"(mock-services listening http://127\.0\.0\.1:(\d+))")))
      << line;
  Reply keys = http("GET", "http://127.0.0.1:" + m[1].str() + "/_control/keys");
  EXPECT_EQ(keys.status, 200);

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
