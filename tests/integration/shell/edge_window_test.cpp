// The Windows window under Wine: the program finds "Edge" (our stand-in) by
// the machine-wide App Paths entry, opens it on its loopback page with a
// private profile, answers the page's command, brings the running window up
// again on a second start, and ends once the page has gone. Without Edge it
// does not start.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "json/json.h"
#include "platform/environment.h"
#include "platform/process.h"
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

// zuv.exe as the desktop program: no arguments.
class Desktop {
 public:
  Desktop() {
    platform::ProcessSpec spec{ZUV_TEST_ZUV_EXE, {}};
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

std::optional<json::Value> wait_for_report(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) {
      auto v = json::parse_value(read_file(file));
      if (v) return std::move(*v);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::string text(const json::Value& report, std::string_view key) {
  const json::Value* v = report.find(key);
  if (v == nullptr) return "";
  return v->as_string() != nullptr ? *v->as_string() : json::write_compact(*v);
}

class EdgeWindow : public ::testing::Test {
 protected:
  void TearDown() override { set_app_paths(std::nullopt); }
  TempDir local_;
  ScopedEnv local_env_{"LOCALAPPDATA", platform::path_to_utf8(local_.path())};
  fs::path profile_ = local_.path() / "Zuv" / "edge";
};

TEST_F(EdgeWindow, ShowsThePageInEdgeAndEndsWhenThePageHasGone) {
  set_app_paths(L"\"" + standin_path() + L"\"");
  fs::create_directories(profile_);
  { std::ofstream(profile_ / "hold") << "keep the window"; }

  Desktop first;
  auto report = wait_for_report(profile_ / "standin-1.json", seconds(60));
  ASSERT_TRUE(report) << "the stand-in never reported";
  const json::Value* args = report->find("args");
  ASSERT_NE(args, nullptr);
  const std::string listed = json::write_compact(*args);
  std::smatch m;
  const std::string profile = platform::path_to_utf8(profile_);
  const std::regex expected(
      R"re(\["--app=http://127\.0\.0\.1:(\d+)/#token=[0-9a-f]{64}","--window-size=920,800","--user-data-dir=(.*)"\])re");
  ASSERT_TRUE(std::regex_match(listed, m, expected)) << listed;
  auto dir = json::parse_value("\"" + m[2].str() + "\"");
  ASSERT_TRUE(dir && dir->as_string() != nullptr);
  EXPECT_EQ(*dir->as_string(), profile);
  EXPECT_EQ(text(*report, "page_status"), "200");
  EXPECT_TRUE(text(*report, "page_policy").starts_with("default-src 'self'; connect-src 'self' "));
  EXPECT_EQ(text(*report, "events"), "HTTP/1.1 200 OK");
  EXPECT_TRUE(text(*report, "answer").starts_with(R"({"ok":true,"value":)"))
      << text(*report, "answer");

  // A second start opens the running program's page again and ends.
  Desktop second;
  auto second_end = second.ended(seconds(60));
  ASSERT_TRUE(second_end);
  EXPECT_EQ(second_end->exit_code, 0) << second_end->err;
  auto again = wait_for_report(profile_ / "standin-2.json", seconds(60));
  ASSERT_TRUE(again) << "the running program did not show its page again";
  EXPECT_EQ(json::write_compact(*again->find("args")), listed);

  // The window closes; the program follows within seconds.
  EXPECT_FALSE(first.ended(seconds(0)));
  fs::remove(profile_ / "hold");
  auto first_end = first.ended(seconds(60));
  ASSERT_TRUE(first_end) << "the program outlived its page";
  EXPECT_EQ(first_end->exit_code, 0) << first_end->err;
}

TEST_F(EdgeWindow, WithoutEdgeTheProgramDoesNotStart) {
  set_app_paths(std::nullopt);
  Desktop desktop;
  auto end = desktop.ended(seconds(60));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 1);
  EXPECT_EQ(end->err, "Error arrancando Zuv: Microsoft Edge was not found\n");
  EXPECT_FALSE(fs::exists(profile_ / "standin-1.json"));
}

}  // namespace
}  // namespace zuv::test
