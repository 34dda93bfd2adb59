#include "shell/window/browser.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/process.h"
#include "core/state_file.h"
#include "platform/browser_pipe.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/foreground.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "shell/bridge/page_reply.h"
#include "shell/window/devtools.h"
#include "shell/window/find_edge.h"
#include "shell/window/page_messages.h"
#include "shell/window/serial_executor.h"

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;
using json::Value;
using Object = json::Value::Object;

// The page reaches the program through this binding; the shim below gives
// the page the WebKit-style postMessage it already speaks.
constexpr std::string_view kBinding = "__zuvPost";
constexpr std::string_view kShim =
    "(() => {"
    "  if (location.origin !== 'https://zuv.localhost') return;"
    "  const post = (text) => globalThis.__zuvPost(String(text));"
    "  const zuv = Object.freeze({ postMessage: post });"
    "  Object.defineProperty(window, 'webkit', {"
    "    value: Object.freeze({ messageHandlers: Object.freeze({ zuv }) })"
    "  });"
    "})();";

// A browser that shows no page at all by then is not going to.
constexpr auto kFirstPageLimit = std::chrono::seconds(120);
// Where the window opens before it is set up: a page of its own that loads
// nothing, titled as the page is.
constexpr std::string_view kBlankWindowPage = "data:text/html,%3Ctitle%3EZuv%3C/title%3E";
// How long a closing browser may take before it is ended.
constexpr auto kCloseLimit = std::chrono::seconds(10);
// How long a request to show the window may wait for the window to come up
// and for the browser to answer; a later start waits longer than this.
constexpr auto kShowLimit = std::chrono::seconds(20);
// How often the window is sized again until the page area is right.
constexpr int kSizingRounds = 3;
// How long the page may take to show a new size of its window.
constexpr int kResizeLimitMs = 3000;

std::string pixels(double logical) { return std::to_string(std::lround(logical)); }

// The page's size; once it differs from `before` (its window was resized),
// or when it still does not after a while.
std::string page_size_script(std::optional<std::pair<double, double>> before) {
  if (!before) return "[innerWidth, innerHeight]";
  return "new Promise((done) => {"
         "  const until = Date.now() + " +
         std::to_string(kResizeLimitMs) +
         ";"
         "  const look = () => innerWidth !== " +
         pixels(before->first) + " || innerHeight !== " + pixels(before->second) +
         " || Date.now() > until ? done([innerWidth, innerHeight]) : setTimeout(look, 20);"
         "  look();"
         "})";
}

const std::string* string_at(const Value& v, std::string_view key) {
  const Value* found = v.find(key);
  return found == nullptr ? nullptr : found->as_string();
}

std::optional<double> number_at(const Value& v, std::string_view key) {
  const Value* found = v.find(key);
  if (found == nullptr || found->as_number() == nullptr) return std::nullopt;
  return found->as_number()->to_f64();
}

// The path of a request for the page's origin, without query or fragment;
// nothing for any other address.
std::optional<std::string> page_path(std::string_view url) {
  if (!url.starts_with(kBrowserPageOrigin)) return std::nullopt;
  std::string_view rest = url.substr(kBrowserPageOrigin.size());
  if (!rest.starts_with('/')) return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

class BrowserWindow final : public Window {
 public:
  explicit BrowserWindow(std::optional<fs::path> browser) : browser_(std::move(browser)) {}

  // The window exists before the claim, so a request to show it that
  // arrives while it is still opening waits for it.
  Status open(const AppContext& context, const ShellServices& services) override {
    if (!browser_) browser_ = find_edge();
    if (!browser_) return error("Microsoft Edge was not found");
    auto local = core::local_app_dir();
    if (!local) return unexpected(local.error());
    auto claimed = platform::claim_window_instance(*local, [this] { return raise(); });
    if (!claimed) return error(claimed.error());
    if (!*claimed) {
      // Another program has the window and has brought it up: this one goes.
      shown_elsewhere_ = true;
      return {};
    }
    gate_ = std::move(*claimed);
    context_ = &context;
    services_ = &services;
    if (Status started = start(); !started) return started;
    return wait_for_page();
  }

  Status run_until_closed() override {
    if (shown_elsewhere_) return {};
    return wait_for_end();
  }

  bool raise() override { return show_and_confirm(); }

  // The next program must find neither this browser nor the claim. A
  // restart and an installed update may both close it; the second waits
  // for the first.
  void close() override {
    std::call_once(closed_, [this] {
      if (client_) close_browser();
      gate_.reset();
    });
  }

 private:
  Status start() {
    // Held while the browser lives, so the profile stays the folder checked.
    auto profile = browser_profile_folder();
    if (!profile) return error(profile.error());
    profile_.emplace(std::move(*profile));
    auto pipe = platform::spawn_browser_with_pipe(platform::path_to_utf8(*browser_),
                                                  browser_arguments(*context_, profile_->path()));
    if (!pipe) return error("the browser could not start: " + pipe.error());
    pipe_ = std::move(*pipe);
    client_ = std::make_unique<devtools::Client>(
        [this](std::string_view bytes) { return pipe_->write(bytes); },
        [this](const devtools::Message& m) { on_event(m); });
    reader_ = std::thread([this] { read_until_closed(); });
    client_->send("Target.setDiscoverTargets", Value(Object{{"discover", true}}));
    // Every page is held before its first navigation until it is set up.
    client_->send(
        "Target.setAutoAttach",
        Value(Object{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}));
    return {};
  }

  // Waits until the window is up (answers success) or cannot come (the
  // browser's failure).
  Status wait_for_page() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool settled =
        changed_.wait_for(lock, kFirstPageLimit, [this] { return page_ready_ || browser_gone_; });
    if (page_ready_) return {};
    lock.unlock();
    if (!settled) {
      pipe_->end();
      return error("the browser opened no window");
    }
    return error(with_browser_lines("the browser closed before it opened the window"));
  }

  // Waits until the page or the browser has gone, unless the program itself
  // is closing the window: then whoever closes it ends the program. Answers
  // the failure of a browser that went while its page was still open (it
  // was ended or crashed).
  Status wait_for_end() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [this] { return (page_gone_ || browser_gone_ || window_lost_) && !closing_; });
    if (page_gone_) return {};
    if (window_lost_) {
      // Its window was taken away from outside: the program ends as when the
      // window is closed, and the start that asked for it opens its own.
      lock.unlock();
      close_browser();
      return {};
    }
    lock.unlock();
    return error(with_browser_lines("the browser closed while the window was open"));
  }

  // Brings the window up and answers whether it is: once the page is set
  // up, the window has been restored and brought to the front, and the
  // browser has answered that it has.
  bool show_and_confirm() {
    const auto deadline = std::chrono::steady_clock::now() + kShowLimit;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_until(lock, deadline,
                               [this] { return page_ready_ || page_gone_ || browser_gone_; }) ||
          page_gone_ || browser_gone_) {
        return false;
      }
    }
    // The browser keeps its page when the screen's window of it has been
    // destroyed from outside, and says nothing; the window manager knows.
    if (platform::group_has_window(core::run_tool, pipe_->pid()) == false) {
      std::lock_guard<std::mutex> lock(mutex_);
      window_lost_ = true;
      changed_.notify_all();
      return false;
    }
    auto outcome = std::make_shared<Outcome>();
    show([outcome](bool up) { outcome->settle(up); });
    return outcome->wait_until(deadline);
  }

  // Closes the browser and waits until it has ended, so a program started
  // next finds its profile free.
  void close_browser() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    client_->send("Browser.close", Value(Object{}), {}, [](Result<Value>) {});
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kCloseLimit, [this] { return browser_gone_; })) {
      lock.unlock();
      pipe_->end();
    } else {
      lock.unlock();
    }
    pipe_->wait_exit();
  }

  void emit(std::uint64_t channel, const std::string& message) override {
    run_in_page(event_script(channel, message));
  }

  // Brings the window up: restored when minimised, then in front; `done`
  // (may be empty) hears whether the browser did both.
  void show(std::function<void(bool)> done = {}) {
    if (!done) done = [](bool) {};
    std::string target;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      target = page_target_;
    }
    const bool known = with_window(
        [this, target, done](std::int64_t window, const std::string& state) {
          auto to_front = [this, target, done] {
            client_->send("Page.bringToFront", Value(Object{}), page_session());
            client_->send("Target.activateTarget", Value(Object{{"targetId", target}}), {},
                          [done](Result<Value> got) { done(got.has_value()); });
          };
          if (state != "minimized") return to_front();
          // A minimised window is restored by its state alone (Chromium
          // refuses a state together with a size), and comes to the front
          // once it is up.
          client_->send("Browser.setWindowBounds",
                        Value(Object{{"windowId", window},
                                     {"bounds", Value(Object{{"windowState", "normal"}})}}),
                        {}, [to_front](Result<Value>) { to_front(); });
        },
        [done] { done(false); });
    if (!known) done(false);
  }

  void toggle_maximize(dispatch::Responder respond) override {
    const bool known = with_window(
        [this, respond](std::int64_t window, const std::string& state) {
          const char* next = state == "maximized" ? "normal" : "maximized";
          client_->send(
              "Browser.setWindowBounds",
              Value(Object{{"windowId", window}, {"bounds", Value(Object{{"windowState", next}})}}),
              {}, [respond](Result<Value>) { respond(dispatch::answer_null()); });
        },
        [respond] { respond(dispatch::answer_null()); });
    if (!known) respond(dispatch::answer_null());
  }

  // One answer that a waiting thread takes.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable settled_cv;
    std::optional<bool> value;
    void settle(bool v) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!value) value = v;
      settled_cv.notify_all();
    }
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock<std::mutex> lock(mutex);
      settled_cv.wait_until(lock, deadline, [this] { return value.has_value(); });
      return value.value_or(false);
    }
  };

  // `reason` and, on lines of their own, the last lines the browser wrote to
  // its error stream: what it said about why it went.
  std::string with_browser_lines(std::string reason) {
    const std::string lines = pipe_->last_error_lines();
    if (!lines.empty()) reason += "\n" + lines;
    return reason;
  }

  void read_until_closed() {
    for (;;) {
      auto bytes = pipe_->read_some();
      if (!bytes || bytes->empty()) break;
      client_->feed(*bytes);
    }
    client_->close();
    std::lock_guard<std::mutex> lock(mutex_);
    browser_gone_ = true;
    changed_.notify_all();
  }

  std::string page_session() {
    std::lock_guard<std::mutex> lock(mutex_);
    return page_session_;
  }

  void run_in_page(std::string script) {
    const std::string session = page_session();
    if (session.empty()) return;
    client_->send("Runtime.evaluate", Value(Object{{"expression", std::move(script)}}), session);
  }

  // Calls `then` with the window's id and state; `failed` when the browser
  // cannot say. Answers false when there is no window yet.
  bool with_window(
      std::function<void(std::int64_t, const std::string&)> then,
      std::function<void()> failed = [] {}) {
    std::string target;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (page_target_.empty()) return false;
      target = page_target_;
    }
    client_->send("Browser.getWindowForTarget", Value(Object{{"targetId", target}}), {},
                  [then = std::move(then), failed = std::move(failed)](Result<Value> got) {
                    const auto window = got ? number_at(*got, "windowId") : std::nullopt;
                    const Value* bounds = got ? got->find("bounds") : nullptr;
                    const std::string* state =
                        bounds == nullptr ? nullptr : string_at(*bounds, "windowState");
                    if (!window) return failed();
                    then(static_cast<std::int64_t>(*window), state ? *state : "normal");
                  });
    return true;
  }

  void on_event(const devtools::Message& m) {
    if (m.method == "Target.attachedToTarget") return on_attached(m.params);
    if (m.method == "Target.detachedFromTarget" || m.method == "Target.targetDestroyed") {
      const std::string* target = string_at(m.params, "targetId");
      const std::string* session = string_at(m.params, "sessionId");
      std::lock_guard<std::mutex> lock(mutex_);
      if ((target != nullptr && *target == page_target_) ||
          (session != nullptr && *session == page_session_)) {
        page_gone_ = true;
        changed_.notify_all();
      }
      return;
    }
    if (m.method == "Target.targetCrashed") {
      const std::string* target = string_at(m.params, "targetId");
      std::lock_guard<std::mutex> lock(mutex_);
      if (target != nullptr && *target == page_target_) {
        page_gone_ = true;
        changed_.notify_all();
      }
      return;
    }
    if (m.method == "Fetch.requestPaused") return serve(m.params, m.session);
    if (m.method == "Runtime.bindingCalled") return on_page_call(m.params, m.session);
    if (m.method == "Page.frameNavigated" && m.session == page_session()) {
      const Value* frame = m.params.find("frame");
      const std::string* url = frame ? string_at(*frame, "url") : nullptr;
      if (frame == nullptr || frame->find("parentId") != nullptr || url == nullptr) return;
      std::lock_guard<std::mutex> lock(mutex_);
      on_page_ = page_path(*url).has_value();
      return;
    }
    // The blank page the window opens on loads too; only the page is measured.
    if (m.method == "Page.loadEventFired" && m.session == page_session()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!on_page_) return;
      }
      return size_window();
    }
  }

  // A new target, held until it is set up. A page gets the page server, the
  // bridge and its shim before anything of it runs; the first page is the
  // window.
  void on_attached(const Value& params) {
    const std::string* session = string_at(params, "sessionId");
    const Value* info = params.find("targetInfo");
    if (session == nullptr || info == nullptr) return;
    const std::string* type = string_at(*info, "type");
    const std::string* target = string_at(*info, "targetId");
    const std::string s = *session;
    if (type == nullptr || *type != "page" || target == nullptr) {
      client_->send("Runtime.runIfWaitingForDebugger", Value(Object{}), s);
      return;
    }
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (page_target_.empty()) {
        page_target_ = *target;
        page_session_ = s;
        first = true;
      }
    }
    // The page is released only once every step has been taken, so its first
    // request is already intercepted. The window opened on its blank page;
    // it is sent to the page now that every request of it is answered here.
    const std::pair<const char*, Value> steps[] = {
        {"Fetch.enable",
         Value(Object{{"patterns", Value(json::Value::Array{Value(Object{
                                       {"urlPattern", "*"}, {"requestStage", "Request"}})})}})},
        {"Runtime.addBinding", Value(Object{{"name", kBinding}})},
        {"Runtime.enable", Value(Object{})},
        {"Page.enable", Value(Object{})},
        {"Page.addScriptToEvaluateOnNewDocument", Value(Object{{"source", kShim}})},
    };
    struct Pending {
      std::size_t left;
      std::function<void()> done;
    };
    auto pending = std::make_shared<Pending>(
        Pending{std::size(steps), [this, s, first] {
                  client_->send("Runtime.runIfWaitingForDebugger", Value(Object{}), s);
                  if (!first) return;
                  client_->send("Page.navigate",
                                Value(Object{{"url", std::string(kBrowserPageOrigin) + "/"}}), s);
                  page_ready();
                }});
    for (const auto& [method, params] : steps) {
      client_->send(method, params, s, [pending](Result<Value>) {
        if (--pending->left == 0) pending->done();
      });
    }
  }

  void page_ready() {
    std::lock_guard<std::mutex> lock(mutex_);
    page_ready_ = true;
    changed_.notify_all();
  }

  // The page area is set, not the window: the window's size is the page's
  // plus whatever the browser draws around it. Bounds are in device-
  // independent pixels, which a scaled screen rounds to its own, so the area
  // is measured again once the page has taken its new size and mended, a few
  // times at most.
  void size_window() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (sized_) return;
      sized_ = true;
    }
    size_round(kSizingRounds, std::nullopt);
  }

  void size_round(int rounds_left, std::optional<std::pair<double, double>> before) {
    const std::string session = page_session();
    const bool resized = before.has_value();
    client_->send(
        "Runtime.evaluate",
        Value(Object{{"expression", page_size_script(before)},
                     {"returnByValue", true},
                     {"awaitPromise", resized}}),
        session, [this, rounds_left](Result<Value> inner) {
          const Value* result = inner ? inner->find("result") : nullptr;
          const Value* value = result ? result->find("value") : nullptr;
          const Value::Array* sizes = value ? value->as_array() : nullptr;
          if (sizes == nullptr || sizes->size() != 2 || !(*sizes)[0].as_number() ||
              !(*sizes)[1].as_number()) {
            return;
          }
          const double inner_w = (*sizes)[0].as_number()->to_f64();
          const double inner_h = (*sizes)[1].as_number()->to_f64();
          if (std::lround(inner_w) == std::lround(context_->window.width) &&
              std::lround(inner_h) == std::lround(context_->window.height)) {
            return;
          }
          if (rounds_left == 0) return;
          with_window(
              [this, rounds_left, inner_w, inner_h](std::int64_t window, const std::string& state) {
                // A window the user has maximised or minimised keeps its size.
                if (state != "normal") return;
                client_->send(
                    "Browser.getWindowBounds", Value(Object{{"windowId", window}}), {},
                    [this, rounds_left, window, inner_w, inner_h](Result<Value> got) {
                      const Value* bounds = got ? got->find("bounds") : nullptr;
                      if (bounds == nullptr) return;
                      const auto outer_w = number_at(*bounds, "width");
                      const auto outer_h = number_at(*bounds, "height");
                      if (!outer_w || !outer_h) return;
                      const double width = *outer_w + context_->window.width - inner_w;
                      const double height = *outer_h + context_->window.height - inner_h;
                      client_->send(
                          "Browser.setWindowBounds",
                          Value(Object{{"windowId", window},
                                       {"bounds", Value(Object{{"width", std::lround(width)},
                                                               {"height", std::lround(height)}})}}),
                          {}, [this, rounds_left, inner_w, inner_h](Result<Value> set) {
                            if (set) size_round(rounds_left - 1, std::make_pair(inner_w, inner_h));
                          });
                    });
              });
        });
  }

  // The page's files from the table, under the same policy and headers as
  // the loopback shell; nothing else is fetched.
  void serve(const Value& params, const std::string& session) {
    const std::string* id = string_at(params, "requestId");
    const Value* request = params.find("request");
    if (id == nullptr || request == nullptr) return;
    const std::string* url = string_at(*request, "url");
    const std::string* method = string_at(*request, "method");
    const auto path = url ? page_path(*url) : std::nullopt;
    if (!path || method == nullptr || (*method != "GET" && *method != "HEAD")) {
      client_->send("Fetch.failRequest",
                    Value(Object{{"requestId", *id}, {"errorReason", "BlockedByClient"}}), session);
      return;
    }
    const HttpReply reply = page_reply(*path);
    Value::Array headers;
    auto header = [&headers](std::string name, std::string value) {
      headers.emplace_back(Object{{"name", std::move(name)}, {"value", std::move(value)}});
    };
    if (!reply.content_type.empty()) header("Content-Type", reply.content_type);
    header("Cache-Control", "no-store");
    for (const auto& [name, value] : reply.headers) header(name, value);
    client_->send("Fetch.fulfillRequest",
                  Value(Object{{"requestId", *id},
                               {"responseCode", reply.status},
                               {"responseHeaders", Value(std::move(headers))},
                               {"body", devtools::base64_encode(reply.body)}}),
                  session);
  }

  void on_page_call(const Value& params, const std::string& session) {
    const std::string* name = string_at(params, "name");
    const std::string* payload = string_at(params, "payload");
    if (name == nullptr || *name != kBinding || payload == nullptr) return;
    if (session != page_session()) return;
    auto call = read_page_call(*payload);
    if (!call) return;
    window_thread_.post([this, call = std::move(*call)]() mutable {
      route_call(*services_, std::move(call.command), std::move(call.args),
                 [this, id = call.id](dispatch::Answer answer) {
                   run_in_page(resolve_script(id, answer));
                 });
    });
  }

  std::optional<fs::path> browser_;  // none: Edge, looked for when the window opens
  const AppContext* context_ = nullptr;
  const ShellServices* services_ = nullptr;
  std::unique_ptr<platform::InstanceGate> gate_;
  bool shown_elsewhere_ = false;  // another program's window was brought up instead
  std::optional<platform::OwnFolder> profile_;
  std::unique_ptr<platform::BrowserPipe> pipe_;
  std::unique_ptr<devtools::Client> client_;
  std::thread reader_;
  std::once_flag closed_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string page_target_;
  std::string page_session_;
  bool page_ready_ = false;
  bool page_gone_ = false;
  bool browser_gone_ = false;
  bool sized_ = false;
  bool on_page_ = false;  // the window shows the page, not the blank one
  bool closing_ = false;
  bool window_lost_ = false;  // the page lives on without a window on the screen
  // The window's thread: synchronous commands run here one at a time. Last,
  // since its jobs use the rest.
  SerialExecutor window_thread_;
};

}  // namespace

std::vector<std::string> browser_arguments(const AppContext& context, const fs::path& profile) {
  // The window opens on a page that needs no network and bears the page's
  // title (an app window takes its name from its first page; about:blank is
  // no app address and gives a tabbed window). The page itself is asked for
  // only once the window is set up, so even its first request is answered
  // here and nothing leaves the browser.
  return {"--remote-debugging-pipe", "--app=" + std::string(kBlankWindowPage),
          "--user-data-dir=" + platform::path_to_utf8(profile),
          "--window-size=" + pixels(context.window.width) + "," + pixels(context.window.height),
          "--do-not-de-elevate", "--no-first-run", "--no-default-browser-check",
          // No name resolves, so no request of the browser's own can reach a
          // host, whatever service asks; the page's are all answered here.
          "--host-resolver-rules=MAP * ~NOTFOUND", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--disable-domain-reliability",
          "--disable-client-side-phishing-detection", "--safebrowsing-disable-auto-update",
          "--disable-default-apps", "--disable-component-extensions-with-background-pages",
          "--metrics-recording-only", "--no-pings", "--no-service-autorun", "--disable-breakpad",
          "--disable-features=OptimizationHints,OptimizationGuideModelDownloading,"
          "OptimizationHintsFetching,OptimizationTargetPrediction,Translate,MediaRouter,"
          "DialMediaRouteProvider,AutofillServerCommunication,NetworkTimeServiceQuerying,"
          "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
          "SafeBrowsingEnhancedProtection,msSmartScreenProtection,msImplicitSignin,"
          "msEdgeShopping"};
}

Result<platform::OwnFolder> browser_profile_folder() {
  return core::open_local_folder({"browser"}, true, platform::FolderAccess::kAdministratorsOnly);
}

std::unique_ptr<Window> make_browser_window(std::optional<fs::path> browser) {
  return std::make_unique<BrowserWindow>(std::move(browser));
}

}  // namespace zuv::shell
