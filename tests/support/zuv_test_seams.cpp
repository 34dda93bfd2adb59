// Linked into zuv_test_seams, the test build of the program, and never into
// zuv: before main it installs the process's ReplaceableRules
// (platform/replaceable_rules.h) from what the environment asks for, and the
// clock.
//
// ZUV_TEST_ELEVATION_WAIT_MS: wait this many milliseconds instead of the
//   run's limit, so a process test reaches an overdue run in moments while
//   the answer still names the real limit's minutes.
// ZUV_TEST_POWERSHELL_WAIT_MS: wait this many milliseconds for a PowerShell
//   run instead of its limit, so a probe that never answers is given up in
//   moments.
// ZUV_TEST_BENCHMARK_MS: the CPU, memory and disk benchmarks of the
//   benchmark commands measure this many milliseconds each instead of their
//   full windows.
// ZUV_TEST_FIXED_UNIX_SECS: the program's clock stands still at these Unix
//   seconds, so runs that start together share their seconds.
// ZUV_API_BASE, ZUV_RELAY_URL, ZUV_COMMUNITY_BASE, ZUV_UPDATE_ENDPOINT:
//   replace the built-in service addresses (mock-services, a closed port),
//   when the address guard accepts them.
// ZUV_TEST_INSTANCE_WAIT_MS: a later start waits this many milliseconds for
//   the running program to say its window is up, instead of its limit.
// ZUV_TEST_START_FAILURE_FILE: each text a start failure would show the user
//   (a message box on Windows) is appended to this file as a line instead.
// LOCALAPPDATA, APPDATA, USERPROFILE: the local and roaming application data
//   folders and the profile folder, which the shipped Windows program takes
//   from the system only, so that each process test keeps its run folder,
//   updates folder, application folder and reports to itself.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/replaceable_rules.h"
#include "support/address_overrides.h"

namespace {

std::optional<std::uint64_t> env_number(const char* name) {
  auto text = zuv::platform::get_env(name);
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

class StoppedUtcClock final : public zuv::platform::Clock {
 public:
  explicit StoppedUtcClock(std::uint64_t unix_secs)
      : ticks_(static_cast<std::int64_t>(unix_secs) * 10'000'000 + 116444736000000000) {}
  [[nodiscard]] std::int64_t utc_filetime_ticks() const override { return ticks_; }
  [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override {
    return zuv::platform::system_clock().monotonic_now();
  }

 private:
  std::int64_t ticks_;
};

std::optional<std::chrono::milliseconds> env_milliseconds(const char* name) {
  auto ms = env_number(name);
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

std::optional<std::filesystem::path> env_folder(const char* name) {
  auto folder = zuv::platform::get_env(name);
  if (!folder) return std::nullopt;
  return zuv::platform::path_from_utf8(*folder);
}

// Installed before main runs, for the whole life of the process.
struct SeamsFromEnvironment {
  SeamsFromEnvironment() {
    zuv::platform::ReplaceableRules rules;
    rules.roaming_app_data = env_folder("APPDATA");
    rules.local_app_data = env_folder("LOCALAPPDATA");
    rules.user_profile = env_folder("USERPROFILE");
    rules.addresses = &zuv::test::address_from_environment;
    rules.powershell_wait.instead = env_milliseconds("ZUV_TEST_POWERSHELL_WAIT_MS");
    rules.elevation_wait.instead = env_milliseconds("ZUV_TEST_ELEVATION_WAIT_MS");
    rules.benchmark_window = env_milliseconds("ZUV_TEST_BENCHMARK_MS");
    rules.instance_confirm_limit = env_milliseconds("ZUV_TEST_INSTANCE_WAIT_MS");
    if (auto file = zuv::platform::get_env("ZUV_TEST_START_FAILURE_FILE")) {
      rules.start_failures = [path = *file](std::string_view text) {
        if (std::FILE* out = std::fopen(path.c_str(), "ab")) {
          std::fprintf(out, "%.*s\n", static_cast<int>(text.size()), text.data());
          std::fclose(out);
        }
      };
    }
    zuv::platform::install_replaceable_rules(std::move(rules));
    if (auto secs = env_number("ZUV_TEST_FIXED_UNIX_SECS")) {
      static StoppedUtcClock stopped(*secs);
      static zuv::platform::ScopedClock installed(stopped);
    }
  }
} const seams_from_environment;

}  // namespace
