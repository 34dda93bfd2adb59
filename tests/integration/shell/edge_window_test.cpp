// The Windows window under Wine: the program finds "Edge" (our stand-in) by
// the machine-wide App Paths entry and drives it over the DevTools pipe: it
// serves the page by interception, answers the page's command, brings the
// running window up (restored when minimised) on a second start, closes its
// window before a restart and before an installed update ends it, and ends
// once the page has gone. A browser that closes the pipe at once, or no Edge
// at all, fails the start.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/http_client.h"
#include "support/test_env.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr wchar_t kAppPaths[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The stand-in's path as Windows programs name it (the build tree is on Z:).
std::wstring standin_path() {
  std::wstring path = fs::path(ZUV_TEST_EDGE_STANDIN).wstring();
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + path;
}

void set_app_paths(const std::optional<std::wstring>& value) {
  if (!value) {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, KEY_WOW64_64KEY, 0);
    return;
  }
  const auto bytes = static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(
      ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, nullptr, REG_SZ, value->c_str(), bytes),
      ERROR_SUCCESS);
}

// zuv.exe (or its test build) as the desktop program: no arguments.
class Desktop {
 public:
  explicit Desktop(std::string exe = ZUV_TEST_ZUV_EXE) {
    platform::ProcessSpec spec{std::move(exe), {}};
    spec.out = platform::Stdio::kNull;
    spec.err = platform::Stdio::kPipe;
    auto child = platform::spawn(spec);
    if (!child) throw std::runtime_error(child.error());
    child_ = std::move(*child);
    ended_ = std::async(std::launch::async, [this] { return child_->wait_with_output(); });
  }
  ~Desktop() {
    if (ended_.valid() && ended_.wait_for(seconds(0)) != std::future_status::ready) {
      platform::kill_process(child_->pid());
    }
  }
  // Its exit status and standard error, or nothing when it still runs after `limit`.
  std::optional<platform::ProcessOutput> ended(std::chrono::seconds limit) {
    if (ended_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    auto out = ended_.get();
    if (!out) return std::nullopt;
    return *out;
  }

 private:
  std::unique_ptr<platform::Child> child_;
  std::future<Result<platform::ProcessOutput>> ended_;
};

std::optional<json::Value> wait_for_report(const fs::path& file) {
  std::optional<json::Value> report;
  (void)eventually([&] {
    if (!fs::exists(file)) return false;
    auto v = json::parse_value(read_file(file));
    if (v) report = std::move(*v);
    return report.has_value();
  });
  return report;
}

std::string text(const json::Value& report, std::string_view key) {
  const json::Value* v = report.find(key);
  if (v == nullptr) return "";
  return v->as_string() != nullptr ? *v->as_string() : json::write_compact(*v);
}

// Whether a program holds the one-window gate of this session.
bool window_program_runs() {
  HANDLE gate = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\com.brovalinks.zuv.window");
  if (gate == nullptr) return false;
  ::CloseHandle(gate);
  return true;
}

class EdgeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    set_app_paths(L"\"" + standin_path() + L"\"");
    // Wine's own folder outlives the run: what an earlier run left is no report.
    fs::remove_all(profile_);
    fs::create_directories(profile_);
  }
  void TearDown() override {
    fs::remove(profile_ / "hold");
    (void)eventually([] { return !window_program_runs(); });
    set_app_paths(std::nullopt);
    std::error_code ignored;
    fs::remove_all(profile_, ignored);
  }
  void hold() { std::ofstream(profile_ / "hold") << "keep the window"; }
  // The shipped program keeps its profile in the system's local folder
  // whatever LOCALAPPDATA says (the suite holds the zuv_app_folder lock, so
  // Wine's folder is its own while it runs); the test build follows the
  // variable into local_.
  TempDir local_;
  ScopedEnv local_env_{"LOCALAPPDATA", platform::path_to_utf8(local_.path())};
  fs::path profile_ = *platform::local_app_data_dir() / "Zuv" / "browser";
};

TEST_F(EdgeWindow, DrivesEdgeOverItsPipeAndEndsWhenThePageHasGone) {
  hold();
  const auto started = std::chrono::steady_clock::now();
  Desktop first;
  auto report = wait_for_report(profile_ / "standin-1.json");
  ASSERT_TRUE(report) << "the stand-in never reported";
  // For the record, not a limit: start to page served and first call answered.
  std::printf("window up %lld ms after the start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
  ASSERT_EQ(text(*report, "failed"), "");
  EXPECT_FALSE(fs::exists(local_.path() / "Zuv")) << "the program followed LOCALAPPDATA";
  // The window resolves no name at all.
  std::vector<std::string> expected_args = {
      "--remote-debugging-pipe",
      "--app=data:text/html,%3Ctitle%3EZuv%3C/title%3E",
      "--user-data-dir=" + platform::path_to_utf8(profile_),
      "--window-size=920,800",
      "--do-not-de-elevate",
      "--no-first-run",
      "--no-default-browser-check",
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--safebrowsing-disable-auto-update",
      "--disable-default-apps",
      "--disable-component-extensions-with-background-pages",
      "--metrics-recording-only",
      "--no-pings",
      "--no-service-autorun",
      "--disable-breakpad",
      "--disable-features=OptimizationHints,OptimizationGuideModelDownloading,"
      "OptimizationHintsFetching,OptimizationTargetPrediction,Translate,MediaRouter,"
      "DialMediaRouteProvider,AutofillServerCommunication,NetworkTimeServiceQuerying,"
      "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
      "SafeBrowsingEnhancedProtection,msSmartScreenProtection,msImplicitSignin,"
      "msEdgeShopping"};
  json::Value::Array listed;
  for (const std::string& a : expected_args) listed.emplace_back(a);
  EXPECT_EQ(json::write_compact(*report->find("args")), json::write_compact(json::Value(listed)));

  // The page is asked for only once it is set up and released.
  EXPECT_EQ(text(*report, "navigated"), "https://zuv.localhost/");
  EXPECT_EQ(text(*report, "navigated_before_release"), "false");

  // The page comes from the program's table under its policy; an unknown
  // path is a bare 404; nothing else is fetched.
  const json::Value* page = report->find("page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(text(*page, "method"), "Fetch.fulfillRequest");
  EXPECT_EQ(text(*page, "status"), "200");
  EXPECT_EQ(text(*page, "body_start"), "<!doctype html>");
  const json::Value* headers = page->find("headers");
  ASSERT_NE(headers, nullptr);
  EXPECT_TRUE(text(*headers, "Content-Security-Policy")
                  .starts_with("default-src 'self'; connect-src 'self' "));
  EXPECT_EQ(text(*headers, "Referrer-Policy"), "no-referrer");
  EXPECT_EQ(text(*headers, "Content-Type"), "text/html; charset=utf-8");
  const json::Value* missing = report->find("missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(text(*missing, "status"), "404");
  EXPECT_EQ(text(*missing, "body_size"), "0");
  const json::Value* outside = report->find("outside");
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(text(*outside, "method"), "Fetch.failRequest");

  // The page was held until its bridge and page server were in place.
  const std::string calls = text(*report, "calls");
  const auto before_release = calls.substr(0, calls.find("Runtime.runIfWaitingForDebugger"));
  for (const char* step : {"Target.setAutoAttach", "Fetch.enable", "Runtime.addBinding",
                           "Page.addScriptToEvaluateOnNewDocument"}) {
    EXPECT_NE(before_release.find(step), std::string::npos) << step << " in " << calls;
  }
  EXPECT_NE(text(*report, "shim").find("postMessage"), std::string::npos);
  EXPECT_NE(text(*report, "shim").find(text(*report, "binding")), std::string::npos);

  // 920 x 744 inside a 936 x 856 window: the window grows by the difference.
  EXPECT_EQ(text(*report, "bounds"), R"({"width":936,"height":912})");
  // The page's call, answered in the page.
  EXPECT_TRUE(text(*report, "answer").starts_with("window.__zuvResolve(7,true,"))
      << text(*report, "answer");
  EXPECT_EQ(text(*report, "answer_session"), "S1");

  // A second start brings the running window up and starts no second Edge;
  // a minimised window is restored, by its state alone, before it comes to
  // the front.
  { std::ofstream(profile_ / "minimize") << "now"; }
  ASSERT_TRUE(eventually([&] { return !fs::exists(profile_ / "minimize"); }));
  for (const char* shown : {"shown normal\n", "shown normal\nshown normal\n"}) {
    Desktop again;
    auto again_end = again.ended(seconds(60));
    ASSERT_TRUE(again_end);
    EXPECT_EQ(again_end->exit_code, 0) << again_end->err;
    EXPECT_TRUE(eventually([&] { return read_file(profile_ / "shown.txt") == shown; }))
        << "the running program did not bring its window up: " << read_file(profile_ / "shown.txt");
    // Sized once, restored once; a window that is up is not touched.
    EXPECT_EQ(read_file(profile_ / "bounds.txt"),
              "{\"width\":936,\"height\":912}\n{\"windowState\":\"normal\"}\n");
  }
  EXPECT_FALSE(fs::exists(profile_ / "standin-2.json"));

  // The window closes; the program follows.
  EXPECT_FALSE(first.ended(seconds(0)));
  fs::remove(profile_ / "hold");
  auto first_end = first.ended(seconds(60));
  ASSERT_TRUE(first_end) << "the program outlived its page";
  EXPECT_EQ(first_end->exit_code, 0) << first_end->err;
  EXPECT_FALSE(fs::exists(profile_ / "closed-1.txt"));
}

TEST_F(EdgeWindow, ARestartClosesTheOldWindowFirst) {
  hold();
  { std::ofstream(profile_ / "restart") << "once"; }
  Desktop first;
  // The new program opens its window only once the old one has closed.
  auto again = wait_for_report(profile_ / "standin-2.json");
  ASSERT_TRUE(again) << "the restarted program opened no window";
  EXPECT_TRUE(fs::exists(profile_ / "closed-1.txt")) << "the old window was not closed first";
  EXPECT_EQ(text(*again, "failed"), "");
  EXPECT_TRUE(text(*again, "answer").starts_with("window.__zuvResolve(7,true,"));
  EXPECT_TRUE(window_program_runs());
  // The restarted program shares the old one's standard error, so the old
  // one's end is read once both have gone.
  fs::remove(profile_ / "hold");
  EXPECT_TRUE(eventually([] { return !window_program_runs(); }))
      << "the restarted program outlived its page";
  auto first_end = first.ended(seconds(60));
  ASSERT_TRUE(first_end);
  EXPECT_EQ(first_end->exit_code, 0) << first_end->err;
}

// The mock-services that with_mock_services.sh started beside this program.
std::uint16_t mock_port() {
  const std::optional<std::string> url = platform::get_env("ZUV_TEST_MOCK_SERVICES");
  const std::string prefix = "http://127.0.0.1:";
  if (!url || !url->starts_with(prefix)) {
    throw std::runtime_error("run through with_mock_services.sh (ZUV_TEST_MOCK_SERVICES)");
  }
  return static_cast<std::uint16_t>(std::stoul(url->substr(prefix.size())));
}

TEST_F(EdgeWindow, AnInstalledUpdateClosesTheWindowBeforeTheProgramEnds) {
  // The update on offer is a program that really starts: the installer's
  // stand-in, which notes its start beside itself.
  const std::uint16_t port = mock_port();
  auto offered = http_request(port, "POST", "/_control/mode",
                              R"({"route":"package","mode":"file","body":)" +
                                  json::write_compact(json::Value(ZUV_TEST_FAKE_INSTALLER)) + "}",
                              {});
  ASSERT_TRUE(offered && offered->status == 200);
  ScopedEnv endpoint{"ZUV_UPDATE_ENDPOINT", "http://127.0.0.1:" + std::to_string(port) +
                                                "/releases/latest/download/latest.json"};
  // The test build keeps its profile where LOCALAPPDATA points.
  const fs::path profile = local_.path() / "Zuv" / "browser";
  fs::create_directories(profile);
  { std::ofstream(profile / "update") << "install"; }
  Desktop desktop(ZUV_TEST_SEAMS_EXE);
  auto end = desktop.ended(seconds(120));
  (void)http_request(port, "POST", "/_control/reset", "", {});
  ASSERT_TRUE(end) << "the installed update did not end the program";
  EXPECT_EQ(end->exit_code, 0) << end->err;
  // Its window had closed by then, after the page had seen the download.
  ASSERT_TRUE(fs::exists(profile / "closed-1.txt")) << "the program ended and left its window open";
  auto seen = json::parse_value(read_file(profile / "closed-1.txt"));
  ASSERT_TRUE(seen && seen->as_array() && !seen->as_array()->empty());
  const json::Value::Array& scripts = *seen->as_array();
  ASSERT_NE(scripts.front().as_string(), nullptr);
  EXPECT_TRUE(
      scripts.front().as_string()->starts_with(R"(window.__zuvResolve(9,true,{"version":"1.0.9")"))
      << *scripts.front().as_string();
  ASSERT_NE(scripts.back().as_string(), nullptr);
  EXPECT_EQ(*scripts.back().as_string(), R"(window.__zuvEvent(1,{"event":"Finished"}))");
  EXPECT_FALSE(fs::exists(profile / "standin-2.json")) << "the stand-in saw its pipe end first";
  // The installer was written to the program's local folder and started.
  const fs::path installs = local_.path() / "Zuv" / "updates" / "installs.log";
  EXPECT_TRUE(eventually([&] { return read_file(installs) == "Zuv_1.0.9_x64-setup.exe\n"; }))
      << read_file(installs);
}

// A failed start tells the user: the text of its error stream is also what
// the program would show in its message box (recorded by the test build).
TEST_F(EdgeWindow, ABrowserThatClosesThePipeAtOnceFailsTheStart) {
  const fs::path shown = local_.path() / "shown.txt";
  ScopedEnv record{"ZUV_TEST_START_FAILURE_FILE", platform::path_to_utf8(shown)};
  // The test build keeps its profile where LOCALAPPDATA says.
  const fs::path profile = local_.path() / "Zuv" / "browser";
  fs::create_directories(profile);
  { std::ofstream(profile / "close-early", std::ios::binary) << "no display\nno window\n"; }
  Desktop desktop(ZUV_TEST_PROGRAM_EXE);
  auto end = desktop.ended(seconds(60));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 1);
  // The browser's own last words follow the reason.
  const std::string text =
      "Error arrancando Zuv: the browser closed before it opened the window\nno display\nno "
      "window\n";
  EXPECT_EQ(end->err, text);
  EXPECT_EQ(read_file(shown), text);
}

TEST_F(EdgeWindow, WithoutEdgeTheProgramDoesNotStart) {
  const fs::path shown = local_.path() / "shown.txt";
  ScopedEnv record{"ZUV_TEST_START_FAILURE_FILE", platform::path_to_utf8(shown)};
  set_app_paths(std::nullopt);
  Desktop desktop(ZUV_TEST_PROGRAM_EXE);
  auto end = desktop.ended(seconds(60));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 1);
  EXPECT_EQ(end->err, "Error arrancando Zuv: Microsoft Edge was not found\n");
  EXPECT_EQ(read_file(shown), "Error arrancando Zuv: Microsoft Edge was not found\n");
  EXPECT_FALSE(fs::exists(profile_ / "standin-1.json"));
}

// Bad argument pairs are refused before anything starts, and said so.
TEST_F(EdgeWindow, BrowserTwiceOrWithServeIsRefused) {
  const fs::path shown = local_.path() / "shown.txt";
  ScopedEnv record{"ZUV_TEST_START_FAILURE_FILE", platform::path_to_utf8(shown)};
  const std::string edge = "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::vector<std::vector<std::string>> cases = {{"--browser", edge, "--browser", edge},
                                                       {"--serve", "--browser", edge}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    platform::ProcessSpec spec{ZUV_TEST_PROGRAM_EXE, args};
    spec.out = platform::Stdio::kNull;
    spec.err = platform::Stdio::kPipe;
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child) << child.error();
    auto end = (*child)->wait_with_output();
    ASSERT_TRUE(end) << end.error();
    EXPECT_EQ(end->exit_code, 2);
    EXPECT_TRUE(end->err.starts_with("Error arrancando Zuv: --browser ")) << end->err;
  }
  EXPECT_EQ(read_file(shown),
            "Error arrancando Zuv: --browser is given more than once\n"
            "Error arrancando Zuv: --browser does not go with --serve\n");
  EXPECT_FALSE(fs::exists(profile_ / "standin-1.json"));
}

}  // namespace
}  // namespace zuv::test
