#include "mock_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "canned.h"
#include "minisign.h"

namespace mock {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kAnalysisPrompt =
    "Eres un experto en optimizacion Windows. Respondes SOLO con JSON valido sin markdown.\n";
constexpr const char* kScriptPrompt =
    "Experto en PowerShell/Windows. Genera script de optimizacion para: ";
constexpr const char* kPackageName = "Zuv_1.0.9_x64-setup.exe";
constexpr int kLongestDelayMs = 600000;

struct Mode {
  std::string kind = "normal";
  int status = 0;
  int delay_ms = 0;
  std::string body;  // the reply body of "raw", the reply text of "text", the file of "file"
};

// Which failure modes each route knows.
const std::map<std::string, std::set<std::string>>& route_modes() {
  static const std::map<std::string, std::set<std::string>> kModes = {
      {"messages",
       {"normal", "error", "unavailable", "slow", "not_json", "wrong_shape", "fenced", "prose",
        "raw", "text", "hold"}},
      {"relay",
       {"normal", "error", "unavailable", "slow", "not_json", "wrong_shape", "fenced", "prose",
        "raw", "text", "hold"}},
      {"corvel_best",
       {"normal", "error", "slow", "not_json", "wrong_shape", "not_found", "raw", "hold"}},
      {"corvel", {"normal", "error", "slow", "raw", "hold"}},
      {"manifest", {"normal", "error", "slow", "not_json", "bad_signature", "raw"}},
      {"package", {"normal", "error", "slow", "raw", "file"}},
  };
  return kModes;
}

std::string error_type_for(int status) {
  switch (status) {
    case 400:
      return "invalid_request_error";
    case 401:
      return "authentication_error";
    case 403:
      return "permission_error";
    case 404:
      return "not_found_error";
    case 429:
      return "rate_limit_error";
    case 529:
      return "overloaded_error";
    default:
      return "api_error";
  }
}

std::string error_body(const std::string& type, const std::string& message) {
  return Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// The package on offer: the built-in bytes, or in mode "file" the file its
// body names, so a test can offer a program that really runs.
std::string package_bytes(const Mode& package_mode) {
  if (package_mode.kind == "file") {
    std::ifstream in(package_mode.body, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string bytes = "MZ";
  while (bytes.size() < 4096) bytes += "Zuv 1.0.9 test package, not an installer.\n";
  return bytes;
}

}  // namespace

struct Server::Impl {
  explicit Impl(Settings s) : settings(std::move(s)) {}

  Settings settings;
  httplib::Server http;
  std::thread thread;
  int port = 0;

  std::mutex mutex;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::map<std::string, Mode> modes;
  std::set<std::string> released;  // routes whose held requests may go on
  Json received = Json::array();

  Mode mode_of(const std::string& route) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = modes.find(route);
    return it == modes.end() ? Mode{} : it->second;
  }

  void record(const std::string& route, const httplib::Request& req) {
    Json headers = Json::object();
    for (const auto& [name, value] : req.headers) {
      std::string low = name;
      std::transform(low.begin(), low.end(), low.begin(), ::tolower);
      if (low == "remote_addr" || low == "remote_port" || low == "local_addr" ||
          low == "local_port") {
        continue;
      }
      headers[low] = value;
    }
    Json params = Json::object();
    for (const auto& [name, value] : req.params) params[name] = value;
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(Json{{"route", route},
                            {"method", req.method},
                            {"path", req.path},
                            {"params", params},
                            {"headers", headers},
                            {"body", req.body}});
  }

  // Waits as a slow service would; ends early when the server stops.
  void delay(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    stopping_cv.wait_for(lock, std::chrono::milliseconds(std::clamp(ms, 0, kLongestDelayMs)),
                         [&] { return stopping; });
  }

  // Holds a request until the test releases its route (or the server stops).
  void hold(const std::string& route) {
    std::unique_lock<std::mutex> lock(mutex);
    stopping_cv.wait(lock, [&] { return stopping || released.count(route) != 0; });
  }

  // Applies the modes every route shares; answers true when the reply is made.
  bool common_mode(const std::string& route, const Mode& m, httplib::Response& res) {
    if (m.kind == "slow") delay(m.delay_ms);
    if (m.kind == "hold") hold(route);
    if (m.kind == "error") {
      const int status = m.status ? m.status : 500;
      res.status = status;
      res.set_content(error_body(error_type_for(status), "mock failure " + std::to_string(status)),
                      "application/json");
      return true;
    }
    if (m.kind == "raw") {
      res.status = m.status ? m.status : 200;
      res.set_content(m.body, "application/json");
      return true;
    }
    if (m.kind == "not_json") {
      res.status = m.status ? m.status : 200;
      res.set_content("<html><body><h1>Bad Gateway</h1> upstream is not answering</body></html>",
                      "text/html");
      return true;
    }
    return false;
  }

  void messages(const std::string& route, const httplib::Request& req, httplib::Response& res) {
    record(route, req);
    if (route == "messages") {
      if (!req.has_header("x-api-key")) {
        res.status = 401;
        res.set_content(error_body("authentication_error", "x-api-key header is required"),
                        "application/json");
        return;
      }
      if (req.get_header_value("anthropic-version") != "2023-06-01") {
        res.status = 400;
        res.set_content(error_body("invalid_request_error", "anthropic-version header is required"),
                        "application/json");
        return;
      }
    } else if (req.get_header_value(settings.relay_header_name) != settings.relay_header_value) {
      res.status = 403;
      res.set_content(error_body("permission_error", "relay header missing or wrong"),
                      "application/json");
      return;
    }
    const Mode m = mode_of(route);
    if (common_mode(route, m, res)) return;
    if (m.kind == "unavailable") {
      res.status = m.status ? m.status : 503;
      res.set_content(error_body("service_temporarily_unavailable", "Servicio no disponible"),
                      "application/json");
      return;
    }
    if (m.kind == "wrong_shape") {
      res.set_content(R"({"id":"msg_mock","type":"message","role":"assistant","content":"none"})",
                      "application/json");
      return;
    }
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("system") ||
        !body["system"].is_string() || !body.contains("messages") || !body.contains("max_tokens") ||
        !body.contains("model")) {
      res.status = 400;
      res.set_content(error_body("invalid_request_error", "body is not a Messages request"),
                      "application/json");
      return;
    }
    const std::string system = body["system"].get<std::string>();
    std::string text;
    std::string lang;
    if (m.kind == "text") {
      text = m.body;
    } else if (system.starts_with(kAnalysisPrompt)) {
      text = canned_analysis();
      lang = "json";
    } else if (system.starts_with(kScriptPrompt)) {
      text = canned_script();
      lang = "powershell";
    } else {
      res.status = 400;
      res.set_content(error_body("invalid_request_error", "system prompt not recognised"),
                      "application/json");
      return;
    }
    if (m.kind == "fenced") text = "```" + lang + "\n" + text + "\n```";
    if (m.kind == "prose") text = "Aquí tienes el resultado:\n" + text + "\nEspero que te sirva.";
    Json reply = {
        {"id", "msg_mock_0001"},
        {"type", "message"},
        {"role", "assistant"},
        {"model", body["model"]},
        {"content", Json::array({{{"type", "text"}, {"text", text}}})},
        {"stop_reason", "end_turn"},
        {"stop_sequence", nullptr},
        {"usage", {{"input_tokens", system.size() / 4}, {"output_tokens", text.size() / 4}}}};
    res.set_content(reply.dump(), "application/json");
  }

  void corvel_best(const httplib::Request& req, httplib::Response& res) {
    record("corvel_best", req);
    const Mode m = mode_of("corvel_best");
    if (common_mode("corvel_best", m, res)) return;
    if (m.kind == "wrong_shape") {
      res.set_content(R"({"found":"yes"})", "application/json");
      return;
    }
    if (m.kind == "not_found") {
      res.set_content(R"({"found":false})", "application/json");
      return;
    }
    Json reply = {{"found", true},
                  {"cpu", req.get_param_value("cpu")},
                  {"n_muestras", 42},
                  {"mejora", 12},
                  {"score_antes", 61},
                  {"score_desp", 73},
                  {"governor", "high-performance"},
                  {"scheduler", "Samsung SSD 970 EVO Plus 1TB"},
                  {"hugepages", "madvise"},
                  {"swappiness", 50},
                  {"opts", {"CPU: Plan de alto rendimiento", "Red: Nagle desactivado"}}};
    res.set_content(reply.dump(), "application/json");
  }

  void corvel(const httplib::Request& req, httplib::Response& res) {
    record("corvel", req);
    if (common_mode("corvel", mode_of("corvel"), res)) return;
    res.set_content(R"({"ok":true})", "application/json");
  }

  void manifest(const httplib::Request& req, httplib::Response& res) {
    record("manifest", req);
    const Mode m = mode_of("manifest");
    if (common_mode("manifest", m, res)) return;
    std::string signed_bytes = package_bytes(mode_of("package"));
    if (m.kind == "bad_signature") signed_bytes += "tampered";
    const std::string signature = minisign_signature(
        signed_bytes, std::string("timestamp:1736935200\tfile:") + kPackageName + "\thashed");
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/releases/download/v1.0.9/" + kPackageName;
    Json reply = {{"version", "1.0.9"},
                  {"notes", "Mejoras de estabilidad y nuevas optimizaciones."},
                  {"pub_date", "2025-01-15T10:00:00Z"},
                  {"platforms",
                   {{"windows-x86_64", {{"signature", base64(signature)}, {"url", url}}},
                    {"linux-x86_64", {{"signature", base64(signature)}, {"url", url}}}}}};
    res.set_content(reply.dump(), "application/json");
  }

  void package(const httplib::Request& req, httplib::Response& res) {
    record("package", req);
    const Mode m = mode_of("package");
    if (common_mode("package", m, res)) return;
    res.set_content(package_bytes(m), "application/octet-stream");
  }

  void control_mode(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    const auto& known = route_modes();
    std::string route = body.is_object() ? body.value("route", "") : "";
    std::string kind = body.is_object() ? body.value("mode", "") : "";
    auto it = known.find(route);
    if (it == known.end() || !it->second.count(kind)) {
      res.status = 400;
      res.set_content(R"({"error":"unknown route or mode"})", "application/json");
      return;
    }
    Mode m{kind, body.value("status", 0), body.value("delay_ms", 0), body.value("body", "")};
    std::lock_guard<std::mutex> lock(mutex);
    modes[route] = m;
    released.erase(route);
    res.set_content(R"({"ok":true})", "application/json");
  }

  void control_release(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    const std::string route = body.is_object() ? body.value("route", "") : "";
    if (!route_modes().count(route)) {
      res.status = 400;
      res.set_content(R"({"error":"unknown route"})", "application/json");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      released.insert(route);
    }
    stopping_cv.notify_all();
    res.set_content(R"({"ok":true})", "application/json");
  }

  void routes() {
    http.Post("/v1/messages", [this](const httplib::Request& q, httplib::Response& r) {
      messages("messages", q, r);
    });
    http.Post(settings.relay_path,
              [this](const httplib::Request& q, httplib::Response& r) { messages("relay", q, r); });
    http.Get("/corvel/best",
             [this](const httplib::Request& q, httplib::Response& r) { corvel_best(q, r); });
    http.Post("/corvel", [this](const httplib::Request& q, httplib::Response& r) { corvel(q, r); });
    http.Get("/releases/latest/download/latest.json",
             [this](const httplib::Request& q, httplib::Response& r) { manifest(q, r); });
    http.Get(std::string("/releases/download/v1.0.9/") + kPackageName,
             [this](const httplib::Request& q, httplib::Response& r) { package(q, r); });

    http.Post("/_control/mode",
              [this](const httplib::Request& q, httplib::Response& r) { control_mode(q, r); });
    http.Post("/_control/release",
              [this](const httplib::Request& q, httplib::Response& r) { control_release(q, r); });
    http.Get("/_control/received", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard<std::mutex> lock(mutex);
      r.set_content(received.dump(), "application/json");
    });
    // A reset carries nothing: it is answered before the library looks for a
    // body, so one sent without any (no Content-Length) is taken too.
    http.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
      if (q.method != "POST" || q.path != "/_control/reset") {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      std::lock_guard<std::mutex> lock(mutex);
      received = Json::array();
      modes.clear();
      released.clear();
      r.set_content(R"({"ok":true})", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Get("/_control/keys", [](const httplib::Request&, httplib::Response& r) {
      const TestKey& k = test_key();
      r.set_content(Json{{"key_id", k.key_id_hex},
                         {"public_key_file", k.public_key_file},
                         {"updater_pubkey", k.updater_pubkey}}
                        .dump(),
                    "application/json");
    });
  }
};

Server::Server(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
  impl_->routes();
}

Server::~Server() { stop(); }

int Server::start(int port) {
  if (port == 0) {
    impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  } else {
    impl_->port = impl_->http.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (impl_->port <= 0) return 0;
  // The socket already listens: connections wait in its queue until the
  // thread accepts them.
  impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
  return impl_->port;
}

void Server::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace mock
