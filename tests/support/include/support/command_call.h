#pragma once

// Calls a command by name through the dispatcher, as the shell would.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace zuv::test {

inline dispatch::Answer call(const std::string& command, const std::string& args_json = "{}") {
  auto args = json::parse_value(args_json);
  EXPECT_TRUE(args) << args_json;
  std::optional<dispatch::Answer> answered;
  const bool handled =
      dispatch::invoke_handler({command, args ? *args : json::Value(),
                                [&](dispatch::Answer a) { answered = std::move(a); }});
  EXPECT_TRUE(handled) << command;
  EXPECT_TRUE(answered) << command << " answered nothing";
  return answered.value_or(error("no answer"));
}

}  // namespace zuv::test
