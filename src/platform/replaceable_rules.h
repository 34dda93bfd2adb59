#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::platform {

// How long a run with a time limit is waited for.
struct WaitRule {
  std::optional<std::chrono::milliseconds> instead;  // nothing: the limit itself

  [[nodiscard]] std::chrono::milliseconds wait_for(std::uint64_t limit_secs) const;
};

// Everything in the program that a test may replace for the whole process,
// in one record. The shipped program never installs one, so every field keeps
// its default (the program's own behaviour) there. The test build of the
// program (zuv_test_seams) installs one before main from its environment;
// unit tests change a field for a scope (test::ScopedRule).
//
// It stands here, on the lowest floor that owns one of the rules (the
// folders), so that every floor that reads one sees it; the fields are plain
// values of the standard library, so the record names no type of a floor
// above.
struct ReplaceableRules {
  // Each folder of platform/environment.h in place of the system's answer.
  std::optional<std::filesystem::path> roaming_app_data;
  std::optional<std::filesystem::path> local_app_data;
  std::optional<std::filesystem::path> user_profile;
  // config's service addresses: the replacement named by the address's
  // variable, or nothing. Every replacement still has to pass
  // config::acceptable_override.
  std::optional<std::string> (*addresses)(std::string_view variable) = nullptr;
  // core::run_powershell's wait for a run's limit.
  WaitRule powershell_wait;
  // safety's wait for an elevated run's limit.
  WaitRule elevation_wait;
  // How long each benchmark of the benchmark commands measures, instead of
  // its full window.
  std::optional<std::chrono::milliseconds> benchmark_window;
  // Whether platform::OwnFolder takes a folder for a link although the
  // system says it is none (Wine makes no junction); nothing: only what the
  // system says.
  std::function<bool(const std::filesystem::path&)> folder_link;
  // How long a later start waits for the running program to say its window
  // is up, instead of kDefaultInstanceConfirmLimitMs.
  std::optional<std::chrono::milliseconds> instance_confirm_limit;
  // Receives each text platform::show_start_failure would show the user,
  // instead of showing it; nothing: shown.
  std::function<void(std::string_view)> start_failures;
};

// The rules in force (a copy: another thread may install new ones meanwhile).
[[nodiscard]] ReplaceableRules replaceable_rules();

// Puts `rules` in force for the whole process.
void install_replaceable_rules(ReplaceableRules rules);

}  // namespace zuv::platform
