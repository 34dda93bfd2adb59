#include "shell/bridge/shell_calls.h"

#include <gtest/gtest.h>

#include <optional>

namespace zuv::shell {
namespace {

struct Seen {
  std::vector<std::string> services;
  std::optional<dispatch::Answer> answer;
};

ShellServices recording(Seen& seen) {
  ShellServices s;
  s.updater_check = [&](dispatch::Responder r) {
    seen.services.push_back("check");
    r(std::string("null"));
  };
  s.updater_download_and_install = [&](std::uint64_t channel, dispatch::Responder r) {
    seen.services.push_back("download_and_install " + std::to_string(channel));
    r(std::string("null"));
  };
  s.restart = [&](dispatch::Responder r) {
    seen.services.push_back("restart");
    r(std::string("null"));
  };
  s.toggle_maximize = [&](dispatch::Responder r) {
    seen.services.push_back("toggle_maximize");
    r(std::string("null"));
  };
  return s;
}

Seen call(const std::string& command, const std::string& args = "{}") {
  Seen seen;
  const ShellServices services = recording(seen);
  route_call(services, command, *json::parse_value(args),
             [&](dispatch::Answer answer) { seen.answer = std::move(answer); });
  return seen;
}

TEST(ShellCalls, GrantedOperationsReachTheirService) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"plugin:updater|check", "{}", "check"},
      {"plugin:updater|download_and_install", R"({"channel":3})", "download_and_install 3"},
      {"plugin:process|restart", "{}", "restart"},
      {"plugin:window|toggle_maximize", "{}", "toggle_maximize"},
  };
  for (const auto& [command, args, service] : cases) {
    SCOPED_TRACE(command);
    Seen seen = call(command, args);
    EXPECT_EQ(seen.services, std::vector<std::string>{service});
    ASSERT_TRUE(seen.answer && *seen.answer);
  }
}

TEST(ShellCalls, EndingTheProgramOrChangingTheWindowIsRefused) {
  for (const char* command :
       {"plugin:process|exit", "plugin:window|close", "plugin:window|set_title",
        "plugin:window|set_size", "plugin:window|minimize", "plugin:window|set_position",
        "plugin:window|hide"}) {
    SCOPED_TRACE(command);
    Seen seen = call(command);
    EXPECT_TRUE(seen.services.empty());
    ASSERT_TRUE(seen.answer && !*seen.answer);
    EXPECT_EQ(seen.answer->error(), std::string(command) + " not allowed");
  }
}

TEST(ShellCalls, ProgramCommandsNeedNoGrantAndUnknownNamesAreNotFound) {
  Seen known = call("zuvguard_stop_moderate");
  ASSERT_TRUE(known.answer);
  EXPECT_TRUE(*known.answer);
  EXPECT_TRUE(known.services.empty());
  for (const char* command :
       {"plugin:updater|nothing", "plugin:process|exits", "no_such_command"}) {
    SCOPED_TRACE(command);
    Seen seen = call(command);
    ASSERT_TRUE(seen.answer && !*seen.answer);
    EXPECT_EQ(seen.answer->error(), "Command " + std::string(command) + " not found");
  }
}

TEST(ShellCalls, DownloadNeedsAPositiveChannel) {
  for (const char* args : {"{}", R"({"channel":0})", R"({"channel":-1})", R"({"channel":1.5})",
                           R"({"channel":"1"})"}) {
    SCOPED_TRACE(args);
    Seen seen = call("plugin:updater|download_and_install", args);
    EXPECT_TRUE(seen.services.empty());
    ASSERT_TRUE(seen.answer && !*seen.answer);
    EXPECT_EQ(seen.answer->error(),
              "invalid args `channel` for command `download_and_install`: expected a positive "
              "integer");
  }
}

TEST(ShellCalls, AGrantedOperationThisShellLacksIsNotFound) {
  for (const char* command : {"plugin:updater|check", "plugin:updater|download_and_install",
                              "plugin:process|restart", "plugin:window|toggle_maximize"}) {
    SCOPED_TRACE(command);
    std::optional<dispatch::Answer> answer;
    route_call(ShellServices{}, command, *json::parse_value(R"({"channel":1})"),
               [&](dispatch::Answer a) { answer = std::move(a); });
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error(), "Command " + std::string(command) + " not found");
  }
}

}  // namespace
}  // namespace zuv::shell
