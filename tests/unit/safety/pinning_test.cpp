/*
 * Tests how values are pulled from generated shell scripts and pinned into the optimization cache.
 * echo_pipe_value takes the first word echoed into a pipe, and script_params maps scheduler and
 * nr_requests echoes and sysctl -w assignments to parameter names. pin_script_params merges those
 * names into the cache file's pinned parameters and leaves the file untouched when a script yields
 * none.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/cache.h"
#include "core/state_file.h"
#include "safety/pinning.h"
#include "support/app_folder_test.h"
#include "support/test_env.h"

namespace zuv::safety {
namespace {

// A word needs no space after echo and later words are dropped, so "256 512" gives 256; a no-break
// space also separates. Empty values, a redirect instead of a pipe, a capitalised Echo or a
// leading sudo give nothing.
TEST(EchoPipeValue, TakesTheFirstEchoedWord) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"echo mq-deadline | sudo tee /sys/block/nvme0n1/queue/scheduler", "mq-deadline"},
      {"echo 'none' | tee x", "none"},
      {"echo \"'kyber'\" | tee x", "kyber"},
      {"echo '\"kyber\"' | tee x", "\"kyber\""},  // single quotes go after the double ones
      {"echo1024|tee x", "1024"},
      {"  echo   256 512 | tee x", "256"},
      {"echo\xC2\xA0"
       "64 | tee x",
       "64"},
      {"echo | tee x", std::nullopt},
      {"echo '' | tee x", std::nullopt},
      {"echo 64 > /sys/block/nvme0n1/queue/nr_requests", std::nullopt},
      {"Echo 64 | tee x", std::nullopt},
      {"sudo echo 64 | tee x", std::nullopt},
  };
  for (const auto& [piece, expected] : cases) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(echo_pipe_value(piece), expected);
  }
}

// Echoes become nvme_ names whatever the device, while sysctl settings keep their own name. Spaces
// around = and one layer of quotes are dropped. A multi-word value or a missing name or value is
// skipped, only the first -w of a command counts, commented lines and tails are ignored, and a
// later line overwrites an earlier one.
TEST(ScriptParams, FindsEchoesAndSysctlSettings) {
  using Params = std::map<std::string, std::string>;
  const std::vector<std::pair<std::string, Params>> cases = {
      {"echo mq-deadline | sudo tee /sys/block/nvme0n1/queue/scheduler",
       {{"nvme_scheduler", "mq-deadline"}}},
      {"echo 64 | sudo tee /sys/block/nvme0n1/queue/nr_requests", {{"nvme_nr_requests", "64"}}},
      {"sudo sysctl -w vm.swappiness=10", {{"vm.swappiness", "10"}}},
      {"sysctl -w net.core.somaxconn=4096 || true", {{"net.core.somaxconn", "4096"}}},
      {"sysctl -w vm.swappiness = 10", {{"vm.swappiness", "10"}}},
      {"sysctl -w vm.swappiness='10'", {{"vm.swappiness", "10"}}},
      {"sysctl -w kernel.x=\"'1'\"", {{"kernel.x", "'1'"}}},
      {"sysctl -w net.ipv4.tcp_rmem='4096 87380 6291456'", {}},
      {"sysctl -w vm.swappiness", {}},
      {"sysctl -w =10", {}},
      {"sysctl -w vm.a=1 -w vm.b=2", {{"vm.a", "1"}}},
      {"sysctl -w vm.a=1 && sysctl -w vm.b=2", {{"vm.a", "1"}, {"vm.b", "2"}}},
      {"SYSCTL -w vm.a=1", {}},
      {"# sysctl -w vm.a=1", {}},
      {"Write-Host x && # sysctl -w vm.a=1", {}},
      {"sysctl -w vm.a=1\r\nsysctl -w vm.a=2\n", {{"vm.a", "2"}}},
      {"```bash\nsysctl -w vm.a=1\n```", {{"vm.a", "1"}}},
      {"Set-ItemProperty -Path x -Name y -Value 1", {}},
      {"", {}},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(script_params(script), expected);
  }
}

using PinScriptParams = test::AppFolderTest;

TEST_F(PinScriptParams, AddsToTheCacheKeepingOtherKeys) {
  ai::OptimizationCache cache;
  cache.hardware_id = "8cores_16384MB";
  cache.pinned_params = {{"vm.swappiness", "60"}, {"vm.dirty_ratio", "20"}};
  ASSERT_TRUE(ai::cache_file().save(cache));
  // swappiness is overwritten, dirty_ratio is kept, the sda scheduler echo adds nvme_scheduler,
  // and hardware_id carries over unchanged.
  pin_script_params("sysctl -w vm.swappiness=10\necho none | tee /sys/block/sda/queue/scheduler");
  cache.pinned_params = {
      {"vm.swappiness", "10"}, {"vm.dirty_ratio", "20"}, {"nvme_scheduler", "none"}};
  EXPECT_EQ(ai::cache_file().read(), cache);
}

// Only a commented sysctl line is present, so nothing is pinned and even text that is not a cache
// survives byte for byte.
TEST_F(PinScriptParams, ScriptWithoutParametersLeavesTheCacheFileAlone) {
  const std::string odd = "{\"not\": \"a cache\"}";
  test::write_file(ai::cache_file().path(), odd);
  pin_script_params("Write-Host 'nothing to pin'\n# sysctl -w vm.a=1");
  EXPECT_EQ(core::read_text_file(ai::cache_file().path()), odd);
}

}  // namespace
}  // namespace zuv::safety
