// Stands in for Microsoft Edge in the Windows window's test. It takes the
// arguments the program gives Edge and speaks the part of the DevTools
// protocol the program uses over the pipe on its descriptors 3 (read) and 4
// (write): it offers one page target held before its first navigation,
// requests the start page and an outside address through interception, tells
// the page has loaded, calls one command through the page's binding, keeps
// the window's bounds and state as Chromium does, and writes what it saw to
// standin-N.json in the profile folder it was given. Files in that folder
// steer it:
//   hold        keep the window open while it exists
//   close-early close the pipe before any target exists
//   restart     (taken once) the page asks for the program's restart
//   minimize    (taken while held) the user minimises the window
//   update      the page checks for an update and installs it
// Each request to show the window adds a line "shown STATE" to shown.txt;
// each change of the bounds asked for adds its bounds (or "refused" and
// them) to bounds.txt; Browser.close writes closed-N.txt, the page scripts
// it was asked to run since the page's first call as a JSON array, and ends.
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/environment.h"
#include "shell/updater/minisign.h"

namespace {

namespace fs = std::filesystem;
using zuv::json::Value;
using Object = Value::Object;

std::string after(const std::vector<std::string>& args, const std::string& prefix) {
  for (const std::string& a : args) {
    if (a.starts_with(prefix)) return a.substr(prefix.size());
  }
  return "";
}

std::string text_at(const Value& v, std::string_view key) {
  const Value* found = v.find(key);
  if (found == nullptr) return "";
  return found->as_string() != nullptr ? *found->as_string() : zuv::json::write_compact(*found);
}

class Pipe {
 public:
  Pipe() : reader_([this] { read(); }) { reader_.detach(); }

  void send(const Value& message) {
    std::string bytes = zuv::json::write_compact(message);
    bytes.push_back('\0');
    std::lock_guard<std::mutex> lock(write_);
    (void)!_write(4, bytes.data(), static_cast<unsigned>(bytes.size()));
  }
  // Answers an error as Chromium does for a call it refuses.
  void refuse(const Value& call, std::string message) {
    Object m{{"id", *call.find("id")},
             {"error", Value(Object{{"code", -32000}, {"message", std::move(message)}})}};
    if (const Value* s = call.find("sessionId")) m.emplace_back("sessionId", *s);
    send(Value(std::move(m)));
  }
  void reply(const Value& call, Value result = Value(Object{})) {
    Object m{{"id", *call.find("id")}, {"result", std::move(result)}};
    if (const Value* s = call.find("sessionId")) m.emplace_back("sessionId", *s);
    send(Value(std::move(m)));
  }
  void event(std::string method, Value params, std::string session = "") {
    Object m{{"method", std::move(method)}, {"params", std::move(params)}};
    if (!session.empty()) m.emplace_back("sessionId", std::move(session));
    send(Value(std::move(m)));
  }

  // The next call from the program, or nothing by `limit` (or at the pipe's end).
  std::optional<Value> next(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, limit, [this] { return !calls_.empty() || ended_; })) return {};
    if (calls_.empty()) return {};
    Value v = std::move(calls_.front());
    calls_.pop_front();
    return v;
  }

 private:
  void read() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      const int n = _read(3, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = buffer.find('\0')) != std::string::npos;) {
        auto parsed = zuv::json::parse_value(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        if (!parsed) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(*parsed));
        ready_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    ready_.notify_all();
  }

  std::mutex write_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Value> calls_;
  bool ended_ = false;
  std::thread reader_;
};

fs::path free_name(const fs::path& folder, const std::string& stem, const std::string& ext) {
  for (int n = 1;; ++n) {
    fs::path file = folder / (stem + "-" + std::to_string(n) + ext);
    std::error_code ec;
    if (!fs::exists(file, ec)) return file;
  }
}

void append_line(const fs::path& file, const std::string& line) {
  std::ofstream(file, std::ios::app | std::ios::binary) << line << '\n';
}

void write_whole(const fs::path& file, const std::string& text) {
  const fs::path part = fs::path(file).concat(".part");
  std::ofstream(part, std::ios::binary) << text;
  std::error_code ec;
  fs::rename(part, file, ec);
}

constexpr const char* kSession = "S1";
constexpr const char* kTarget = "T1";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  const fs::path profile = zuv::platform::path_from_utf8(after(args, "--user-data-dir="));
  const std::string app = after(args, "--app=");
  if (profile.empty() || app.empty()) return 2;
  // A browser that goes at once, saying on its error stream what the file says.
  if (fs::exists(profile / "close-early")) {
    std::ifstream said(profile / "close-early", std::ios::binary);
    const std::string words((std::istreambuf_iterator<char>(said)),
                            std::istreambuf_iterator<char>());
    (void)_setmode(2, _O_BINARY);
    std::fwrite(words.data(), 1, words.size(), stderr);
    return 0;
  }

  Pipe pipe;
  Value::Array seen;  // every call the program made, by method
  Object report{{"args", Value([&] {
                   Value::Array a;
                   for (std::size_t i = 1; i < args.size(); ++i) a.emplace_back(args[i]);
                   return a;
                 }())}};
  std::string binding;
  std::string shim;
  bool released = false;
  std::string navigated;  // where the program sent the page
  bool navigated_before_release = false;
  Object bounds{
      {"left", 10}, {"top", 20}, {"width", 936}, {"height", 856}, {"windowState", "normal"}};
  std::vector<std::string> window_states;
  auto state = [&bounds]() -> Value& {
    for (auto& [k, v] : bounds) {
      if (k == "windowState") return v;
    }
    std::abort();
  };
  // The page's size in its window: what the stand-in draws around it is
  // 16 x 112 pixels.
  auto page_size = [&bounds]() {
    return Value(Object{
        {"result",
         Value(Object{
             {"type", "object"},
             {"value", Value(Value::Array{std::stoi(text_at(Value(bounds), "width")) - 16,
                                          std::stoi(text_at(Value(bounds), "height")) - 112})}})}});
  };
  Value::Array evaluated;  // page scripts, once the page's first call was answered
  bool page_called = false;

  // Handles one call; answers whether the program asked the browser to close.
  auto handle = [&](const Value& call) -> bool {
    const std::string method = text_at(call, "method");
    const Value* params = call.find("params");
    const Value p = params != nullptr ? *params : Value(Object{});
    seen.emplace_back(method);
    if (method == "Target.setAutoAttach") {
      pipe.reply(call);
      pipe.event("Target.attachedToTarget",
                 Value(Object{{"sessionId", kSession},
                              {"targetInfo",
                               Value(Object{{"targetId", kTarget}, {"type", "page"}, {"url", ""}})},
                              {"waitingForDebugger", true}}));
    } else if (method == "Runtime.addBinding") {
      binding = text_at(p, "name");
      pipe.reply(call);
    } else if (method == "Page.addScriptToEvaluateOnNewDocument") {
      shim = text_at(p, "source");
      pipe.reply(call, Value(Object{{"identifier", "1"}}));
    } else if (method == "Runtime.runIfWaitingForDebugger") {
      released = true;
      pipe.reply(call);
    } else if (method == "Page.navigate") {
      if (navigated.empty()) {
        navigated = text_at(p, "url");
        navigated_before_release = !released;
      }
      pipe.reply(call, Value(Object{{"frameId", "F1"}}));
    } else if (method == "Browser.getWindowForTarget") {
      pipe.reply(call, Value(Object{{"windowId", 1}, {"bounds", Value(bounds)}}));
    } else if (method == "Browser.getWindowBounds") {
      pipe.reply(call, Value(Object{{"bounds", Value(bounds)}}));
    } else if (method == "Browser.setWindowBounds") {
      const Value* b = p.find("bounds");
      const Value::Object* asked = b != nullptr ? b->as_object() : nullptr;
      if (asked == nullptr) {
        pipe.refuse(call, "Invalid parameters");
        return false;
      }
      // Chromium sets a state or a size, never both, and sizes only a
      // window that already is in the normal state.
      bool sizes = false;
      std::string asked_state;
      for (const auto& [k, v] : *asked) {
        if (k == "left" || k == "top" || k == "width" || k == "height") sizes = true;
        if (k == "windowState" && v.as_string() != nullptr) asked_state = *v.as_string();
      }
      const std::string text = zuv::json::write_compact(*b);
      const bool normal_now = state().as_string() && *state().as_string() == "normal";
      if (sizes && !asked_state.empty() && asked_state != "normal") {
        append_line(profile / "bounds.txt", "refused " + text);
        pipe.refuse(call,
                    "The 'minimized', 'maximized' and 'fullscreen' states cannot be combined "
                    "with 'left', 'top', 'width' or 'height'");
        return false;
      }
      if (sizes && !normal_now) {
        append_line(profile / "bounds.txt", "refused " + text);
        pipe.refuse(call,
                    "To resize minimized/maximized/fullscreen window, restore it to normal "
                    "state first.");
        return false;
      }
      for (const auto& [k, v] : *asked) {
        for (auto& [bk, bv] : bounds) {
          if (bk == k) bv = v;
        }
      }
      window_states.push_back(text);
      append_line(profile / "bounds.txt", text);
      pipe.reply(call);
    } else if (method == "Page.bringToFront" || method == "Target.activateTarget") {
      pipe.reply(call);
      if (method == "Page.bringToFront") {
        append_line(profile / "shown.txt", "shown " + text_at(Value(bounds), "windowState"));
      }
    } else if (method == "Runtime.evaluate") {
      const std::string expression = text_at(p, "expression");
      if (expression.find("innerWidth") != std::string::npos) {
        pipe.reply(call, page_size());
        return false;
      }
      if (page_called) evaluated.emplace_back(expression);
      pipe.reply(call, Value(Object{{"result", Value(Object{{"type", "undefined"}})}}));
    } else if (method == "Browser.close") {
      pipe.reply(call);
      write_whole(free_name(profile, "closed", ".txt"), zuv::json::write_compact(Value(evaluated)));
      return true;
    } else {
      pipe.reply(call);
    }
    return false;
  };

  using std::chrono::seconds;
  // Waits for a page script that starts with `start`, handling every other
  // call on the way.
  auto until = [&](const std::string& start) -> std::optional<Value> {
    for (;;) {
      auto call = pipe.next(seconds(60));
      if (!call) return std::nullopt;
      const Value* p = call->find("params");
      if (text_at(*call, "method") == "Runtime.evaluate" && p != nullptr &&
          text_at(*p, "expression").starts_with(start)) {
        return call;
      }
      if (handle(*call)) std::exit(0);
    }
  };
  auto fail = [&](const std::string& why) {
    report.emplace_back("failed", why);
    write_whole(free_name(profile, "standin", ".json"), zuv::json::write_compact(Value(report)));
    return 3;
  };

  // Set-up, until the program lets the page run and sends it to its page
  // (the window opens on the address it was given, which needs no network).
  while (!released || navigated.empty()) {
    auto call = pipe.next(seconds(60));
    if (!call) return fail("no release");
    if (handle(*call)) return 0;
  }
  // The page's navigation and one request elsewhere, both intercepted.
  auto fetch = [&](const std::string& id, const std::string& url) -> Value {
    pipe.event("Fetch.requestPaused",
               Value(Object{{"requestId", id},
                            {"request", Value(Object{{"url", url}, {"method", "GET"}})},
                            {"resourceType", "Document"}}),
               kSession);
    for (;;) {
      auto call = pipe.next(seconds(60));
      if (!call) return Value("no answer");
      const std::string method = text_at(*call, "method");
      const Value* p = call->find("params");
      if ((method == "Fetch.fulfillRequest" || method == "Fetch.failRequest") && p &&
          text_at(*p, "requestId") == id) {
        pipe.reply(*call);
        Object seen_request{{"method", method}};
        if (method == "Fetch.failRequest") {
          seen_request.emplace_back("reason", text_at(*p, "errorReason"));
        } else {
          seen_request.emplace_back("status", text_at(*p, "responseCode"));
          Object headers;
          if (const Value* h = p->find("responseHeaders"); h && h->as_array()) {
            for (const Value& one : *h->as_array()) {
              headers.emplace_back(text_at(one, "name"), text_at(one, "value"));
            }
          }
          seen_request.emplace_back("headers", Value(std::move(headers)));
          const auto body = zuv::shell::base64_decode(text_at(*p, "body"));
          seen_request.emplace_back("body_size", body ? body->size() : 0);
          seen_request.emplace_back("body_start", body ? body->substr(0, 15) : "");
        }
        return Value(std::move(seen_request));
      }
      if (handle(*call)) std::exit(0);
    }
  };
  report.emplace_back("navigated", navigated);
  report.emplace_back("navigated_before_release", navigated_before_release);
  report.emplace_back("page", fetch("R1", navigated));
  report.emplace_back("missing", fetch("R2", navigated + "no-such-file.js"));
  report.emplace_back("outside", fetch("R3", "https://example.com/track.js"));
  report.emplace_back("binding", binding);
  report.emplace_back("shim", shim);

  // Loaded: the program sets the page area from what the page measures.
  pipe.event("Page.frameNavigated",
             Value(Object{{"frame", Value(Object{{"id", "F1"}, {"url", navigated}})}}), kSession);
  pipe.event("Page.loadEventFired", Value(Object{{"timestamp", 1.0}}), kSession);
  auto measure = until("[innerWidth, innerHeight]");
  if (!measure) return fail("no measurement");
  report.emplace_back("measure", text_at(*measure->find("params"), "expression"));
  pipe.reply(*measure, page_size());
  while (window_states.empty()) {
    auto call = pipe.next(seconds(60));
    if (!call) return fail("no bounds");
    if (handle(*call)) return 0;
  }
  report.emplace_back("bounds", window_states.front());

  // One call through the page's binding, and its answer.
  pipe.event("Runtime.bindingCalled",
             Value(Object{{"name", binding},
                          {"payload", R"({"id":7,"cmd":"get_corvel_opt_in","args":{}})"},
                          {"executionContextId", 1}}),
             kSession);
  auto answer = until("window.__zuvResolve(7,");
  if (!answer) return fail("no answer");
  report.emplace_back("answer", text_at(*answer->find("params"), "expression"));
  report.emplace_back("answer_session", text_at(*answer, "sessionId"));
  pipe.reply(*answer, Value(Object{{"result", Value(Object{{"type", "undefined"}})}}));
  page_called = true;
  report.emplace_back("calls", Value(seen));
  write_whole(free_name(profile, "standin", ".json"), zuv::json::write_compact(Value(report)));

  // The page offers the update it finds and installs it; the program then
  // closes the window or the pipe.
  if (fs::exists(profile / "update")) {
    pipe.event("Runtime.bindingCalled",
               Value(Object{{"name", binding},
                            {"payload", R"({"id":9,"cmd":"plugin:updater|check","args":{}})"},
                            {"executionContextId", 1}}),
               kSession);
    for (;;) {
      auto call = pipe.next(seconds(60));
      if (!call) return fail("no offer");
      const bool offered =
          text_at(*call, "method") == "Runtime.evaluate" &&
          text_at(*call->find("params"), "expression").starts_with("window.__zuvResolve(9,");
      if (handle(*call)) return 0;
      if (offered) break;
    }
    pipe.event(
        "Runtime.bindingCalled",
        Value(Object{
            {"name", binding},
            {"payload",
             R"({"id":10,"cmd":"plugin:updater|download_and_install","args":{"channel":1}})"},
            {"executionContextId", 1}}),
        kSession);
    for (;;) {
      auto call = pipe.next(seconds(60));
      if (!call) return fail("neither closed nor ended");
      if (handle(*call)) return 0;
    }
  }

  if (fs::exists(profile / "restart")) {
    fs::remove(profile / "restart");
    pipe.event("Runtime.bindingCalled",
               Value(Object{{"name", binding},
                            {"payload", R"({"id":8,"cmd":"plugin:process|restart","args":{}})"},
                            {"executionContextId", 1}}),
               kSession);
  }
  // The window stays while `hold` lies there; then the user closes it.
  while (fs::exists(profile / "hold")) {
    if (fs::exists(profile / "minimize")) {
      state() = Value("minimized");
      fs::remove(profile / "minimize");
    }
    if (auto call = pipe.next(std::chrono::milliseconds(100))) {
      if (handle(*call)) return 0;
    }
  }
  pipe.event("Target.targetDestroyed", Value(Object{{"targetId", kTarget}}));
  return 0;
}
