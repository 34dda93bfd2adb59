#include <gtest/gtest.h>

#include "platform/environment.h"
#include "shell/bridge/shell_calls.h"
#include "support/test_env.h"

namespace zuv::shell {
namespace {

TEST(PageContract, UiCommandsTsIsTheTables) {
  EXPECT_EQ(test::read_file(platform::path_from_utf8(ZUV_COMMANDS_TS)), commands_typescript())
      << "ui/src/commands.ts differs from the command table and the shell's granted calls: "
         "regenerate it with build/linux/tools/commands_doc --typescript > ui/src/commands.ts";
}

}  // namespace
}  // namespace zuv::shell
