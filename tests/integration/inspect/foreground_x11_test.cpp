// The foreground query against a real X server (Xvfb) and the real xprop.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/test_env.h"
#include "support/zuv_process.h"

namespace zuv {
namespace {

class Xvfb {
 public:
  Xvfb() : display_(":" + std::to_string(200 + platform::current_process_id() % 700)) {
    // -noreset: the helper's window must outlive its connection.
    platform::ProcessSpec spec{"Xvfb", {display_, "-nolisten", "tcp", "-noreset"}};
    spec.out = platform::Stdio::kNull;
    auto child = platform::spawn(spec);
    if (!child) throw std::runtime_error(child.error());
    child_ = std::move(*child);
    // A loaded machine may take a while to bring the server up; the limit only
    // keeps a server that never listens from holding the test up for good.
    const std::filesystem::path socket = "/tmp/.X11-unix/X" + display_.substr(1);
    if (!test::eventually([&] { return std::filesystem::exists(socket); })) {
      platform::kill_process(child_->pid());
      throw std::runtime_error("Xvfb never listened on " + display_);
    }
    env_ = std::make_unique<test::ScopedEnv>("DISPLAY", display_);
  }
  ~Xvfb() { platform::kill_process(child_->pid()); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

 private:
  std::string display_;
  std::unique_ptr<platform::Child> child_;
  std::unique_ptr<test::ScopedEnv> env_;
};

std::string foreground(const test::ZuvProcess& zuv) {
  const test::Reply reply = zuv.call("zuvguard_foreground_context");
  EXPECT_TRUE(reply.ok) << reply.error;
  return json::write_compact(reply.value);
}

TEST(ForegroundX11, NamesTheActiveWindowsClass) {
  Xvfb x;
  test::ZuvProcess zuv;
  // A bare server has no window manager, so nothing is active yet.
  EXPECT_EQ(foreground(zuv), R"({"app_name":null,"supported":false})");

  platform::ProcessSpec spec{X_ACTIVE_WINDOW_EXE, {"navigator", "Firefox"}};
  auto helper = platform::spawn(spec);
  ASSERT_TRUE(helper) << helper.error();
  auto made = (*helper)->wait_with_output();
  ASSERT_TRUE(made && made->exit_code == 0);
  EXPECT_EQ(foreground(zuv), R"({"app_name":"Firefox","supported":true})");

  auto empty_class = platform::spawn(platform::ProcessSpec{X_ACTIVE_WINDOW_EXE, {"x", ""}});
  ASSERT_TRUE(empty_class);
  ASSERT_TRUE((*empty_class)->wait_with_output());
  EXPECT_EQ(foreground(zuv), R"({"app_name":null,"supported":false})");
}

TEST(ForegroundX11, AnXpropThatHangsIsGivenUpWithinItsLimit) {
  // It would name a window, but only long after the window's thread may wait.
  test::TempDir bin;
  const std::filesystem::path xprop = bin.path() / "xprop";
  std::ofstream(xprop)
      << "#!/bin/sh\nsleep 30\n"
         "case \"$1\" in -root) echo '_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1';;\n"
         "*) echo 'WM_CLASS(STRING) = \"late\", \"Late\"';; esac\n";
  std::filesystem::permissions(xprop, std::filesystem::perms::owner_all);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + platform::get_env("PATH").value_or(""));
  test::ZuvProcess zuv;
  EXPECT_EQ(foreground(zuv), R"({"app_name":null,"supported":false})");
  // The window's thread is free again.
  EXPECT_TRUE(zuv.call("get_sessions").ok);
}

}  // namespace
}  // namespace zuv
