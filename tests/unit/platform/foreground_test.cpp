#include "platform/foreground.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuv::platform {
namespace {

TEST(Xprop, ActiveWindowId) {
  struct Case {
    std::string output;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"_NET_ACTIVE_WINDOW(WINDOW): window id # 0x3a00007\n", "0x3a00007"},
      {"_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1, # 0x2\n", "0x1,"},
      {"_NET_ACTIVE_WINDOW(WINDOW): window id # \n", ""},
      {"_NET_ACTIVE_WINDOW:  not found.\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(active_window_id(c.output), c.id);
  }
}

TEST(Xprop, WindowClassName) {
  struct Case {
    std::string output;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"WM_CLASS(STRING) = \"navigator\", \"Firefox\"\n", "Firefox"},
      {"WM_CLASS(STRING) = \"code\", \"Code\", \"x\"\n", "Code"},
      {"WM_CLASS(STRING) = \"xterm\", \"\"\n", std::nullopt},
      {"WM_CLASS(STRING) = \"xterm\"\n", std::nullopt},
      {"WM_CLASS:  not found.\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(window_class_name(c.output), c.name);
  }
}

TEST(Xprop, ClientWindowIds) {
  using Ids = std::vector<std::string>;
  struct Case {
    std::string output;
    std::optional<Ids> ids;
  };
  const std::vector<Case> cases = {
      {"_NET_CLIENT_LIST(WINDOW): window id # 0x400002, 0xa00003\n", Ids{"0x400002", "0xa00003"}},
      {"_NET_CLIENT_LIST(WINDOW): window id # 0x400002\n", Ids{"0x400002"}},
      {"_NET_CLIENT_LIST(WINDOW): window id # \n", Ids{}},
      {"_NET_CLIENT_LIST:  not found.\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(client_window_ids(c.output), c.ids);
  }
}

TEST(Xprop, WindowProcessId) {
  struct Case {
    std::string output;
    std::optional<std::int64_t> pid;
  };
  const std::vector<Case> cases = {
      {"_NET_WM_PID(CARDINAL) = 12345\n", 12345},
      {"_NET_WM_PID(CARDINAL) = 12x\n", std::nullopt},
      {"_NET_WM_PID(CARDINAL) = \n", std::nullopt},
      {"_NET_WM_PID:  not found.\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(window_process_id(c.output), c.pid);
  }
}

// The xprop runs as a scripted runner sees them, and what each outcome gives.
TEST(ForegroundAppName, AsksXpropForTheActiveWindowThenItsClass) {
  if (ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "Windows asks GetForegroundWindow";
  struct Case {
    const char* name;
    std::vector<Result<ProcessOutput>> replies;
    std::optional<std::string> app;
    std::size_t runs;
  };
  const ProcessOutput root{0, "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x3a00007\n", ""};
  const ProcessOutput klass{0, "WM_CLASS(STRING) = \"navigator\", \"Firefox\"\n", ""};
  const std::vector<Case> cases = {
      {"both answer", {root, klass}, "Firefox", 2},
      {"no xprop", {error("No such file or directory")}, std::nullopt, 1},
      {"root query fails", {ProcessOutput{1, root.out, ""}}, std::nullopt, 1},
      {"no window id",
       {ProcessOutput{0, "_NET_ACTIVE_WINDOW:  not found.\n", ""}},
       std::nullopt,
       1},
      {"class query fails", {root, ProcessOutput{1, klass.out, ""}}, std::nullopt, 2},
      {"empty class",
       {root, ProcessOutput{0, "WM_CLASS(STRING) = \"x\", \"\"\n", ""}},
       std::nullopt,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProcessSpec> seen;
    const ToolRunner run = [&](const ProcessSpec& spec, std::chrono::milliseconds limit) {
      // The window's thread waits for each run: never longer than its limit.
      EXPECT_EQ(limit, std::chrono::milliseconds(3000));
      seen.push_back(spec);
      return c.replies.at(seen.size() - 1);
    };
    EXPECT_EQ(foreground_app_name(run), c.app);
    ASSERT_EQ(seen.size(), c.runs);
    EXPECT_EQ(seen[0].program, "xprop");
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"-root", "_NET_ACTIVE_WINDOW"}));
    EXPECT_FALSE(seen[0].hidden_window);
    if (c.runs == 2) {
      EXPECT_EQ(seen[1].args, (std::vector<std::string>{"-id", "0x3a00007", "WM_CLASS"}));
    }
  }
}

}  // namespace
}  // namespace zuv::platform
