// The update flow of the program against mock-services (Linux): a copy of
// the program's test build, which takes the manifest's address from its
// environment, checks the manifest, downloads and verifies the package with its
// events on the loopback event stream, replaces itself and restarts; a
// tampered package is refused and nothing is replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "json/json.h"
#include "mock_server.h"
#include "platform/process.h"
#include "support/http_client.h"
#include "support/test_env.h"

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own, serving on loopback with the
// update manifest of mock-services.
class ZuvCopy {
 public:
  explicit ZuvCopy(int mock_port) {
    exe_ = dir_.path() / "zuv";
    fs::copy_file(ZUV_TEST_SEAMS_EXE, exe_);
    const std::string home = dir_.path().string();
    env_.emplace_back(std::make_unique<ScopedEnv>("HOME", home));
    env_.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", home + "/data"));
    env_.emplace_back(std::make_unique<ScopedEnv>(
        "ZUV_UPDATE_ENDPOINT",
        "http://127.0.0.1:" + std::to_string(mock_port) + "/releases/latest/download/latest.json"));
    platform::ProcessSpec spec{exe_.string(), {"--serve"}};
    spec.out = platform::Stdio::kPipe;
    spec.err = platform::Stdio::kInherit;
    child_ = std::move(*platform::spawn(spec));
    std::string line;
    while (line.find('\n') == std::string::npos) {
      auto some = child_->read_out_some();
      if (!some || some->empty()) throw std::runtime_error("zuv ended before serving");
      line += *some;
    }
    const std::size_t colon = line.find(":", 20);
    port_ = static_cast<std::uint16_t>(std::stoul(line.substr(colon + 1)));
    token_ = line.substr(line.find("#token=") + 7, 64);
    original_ = read_file(exe_);
  }
  ~ZuvCopy() {
    platform::kill_process(child_->pid());
    (void)child_->wait_with_output();
  }

  json::Value call(const std::string& name, const std::string& args = "{}") const {
    auto res = http_request(port_, "POST", "/invoke/" + name, args,
                            {{"Authorization", "Bearer " + token_}});
    if (!res || res->status != 200) throw std::runtime_error("call failed");
    return *json::parse_value(res->body);
  }

  const fs::path& exe() const { return exe_; }
  const fs::path& dir() const { return dir_.path(); }
  const std::string& original() const { return original_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  platform::Child& child() { return *child_; }

 private:
  TempDir dir_;
  fs::path exe_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<platform::Child> child_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string original_;
};

std::string compact(const json::Value& v) { return json::write_compact(v); }

class Update : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(port_ = mock_.start(0), 0); }
  void TearDown() override { mock_.stop(); }
  void set_mode(const std::string& route, const std::string& mode) {
    auto res = http_request(static_cast<std::uint16_t>(port_), "POST", "/_control/mode",
                            R"({"route":")" + route + R"(","mode":")" + mode + R"("})", {});
    ASSERT_TRUE(res && res->status == 200);
  }
  std::string package() {
    auto res = http_request(static_cast<std::uint16_t>(port_), "GET",
                            "/releases/download/v1.0.9/Zuv_1.0.9_x64-setup.exe", "", {});
    return res ? res->body : "";
  }
  mock::Server mock_;
  int port_ = 0;
};

TEST_F(Update, AGoodPackageReplacesTheProgramThenItRestarts) {
  ZuvCopy zuv(port_);
  EXPECT_EQ(compact(zuv.call("plugin%3Aupdater%7Ccheck")),
            R"({"ok":true,"value":{"version":"1.0.9","body":"Mejoras de estabilidad y nuevas )"
            R"(optimizaciones.","date":"2025-01-15T10:00:00Z"}})");
  EventStream events(zuv.port(), zuv.token());
  // The events were written before the answer, so reading them cannot block.
  ASSERT_EQ(compact(zuv.call("plugin%3Aupdater%7Cdownload_and_install", R"({"channel":5})")),
            R"({"ok":true,"value":null})");
  const std::string bytes = package();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(events.next_line(),
            R"({"channel":5,"message":{"event":"Started","data":{"contentLength":)" +
                std::to_string(bytes.size()) + "}}}");
  EXPECT_EQ(events.next_line(),
            R"({"channel":5,"message":{"event":"Progress","data":{"chunkLength":)" +
                std::to_string(bytes.size()) + "}}}");
  EXPECT_EQ(events.next_line(), R"({"channel":5,"message":{"event":"Finished"}})");
  EXPECT_EQ(read_file(zuv.exe()), bytes);
  EXPECT_FALSE(fs::exists(zuv.dir() / "zuv.update"));
  // The restart starts the replaced file (here not a program) and ends this one.
  auto res = http_request(zuv.port(), "POST", "/invoke/plugin%3Aprocess%7Crestart", "{}",
                          {{"Authorization", "Bearer " + zuv.token()}});
  auto ended = zuv.child().wait_with_output();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 0);
}

TEST_F(Update, ATamperedPackageIsRefusedAndNothingIsReplaced) {
  set_mode("manifest", "bad_signature");
  ZuvCopy zuv(port_);
  EXPECT_EQ(compact(*zuv.call("plugin%3Aupdater%7Ccheck").find("ok")), "true");
  EXPECT_EQ(compact(zuv.call("plugin%3Aupdater%7Cdownload_and_install", R"({"channel":1})")),
            R"({"ok":false,"error":"the update's signature does not verify"})");
  EXPECT_EQ(read_file(zuv.exe()), zuv.original());
  EXPECT_FALSE(fs::exists(zuv.dir() / "zuv.update"));
}

}  // namespace
}  // namespace zuv::test
