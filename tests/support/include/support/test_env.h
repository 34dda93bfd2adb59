#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/environment.h"
#include "platform/replaceable_rules.h"

namespace zuv::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of this object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Puts one field of the process's ReplaceableRules in force for the lifetime
// of this object, and then the value it had before; the other fields stay as
// they are.
template <auto Field>
class ScopedRule {
 public:
  using Value = std::remove_cvref_t<decltype(std::declval<platform::ReplaceableRules&>().*Field)>;

  explicit ScopedRule(Value value) {
    platform::ReplaceableRules rules = platform::replaceable_rules();
    previous_ = std::exchange(rules.*Field, std::move(value));
    platform::install_replaceable_rules(std::move(rules));
  }
  ~ScopedRule() {
    platform::ReplaceableRules rules = platform::replaceable_rules();
    rules.*Field = std::move(previous_);
    platform::install_replaceable_rules(std::move(rules));
  }
  ScopedRule(const ScopedRule&) = delete;
  ScopedRule& operator=(const ScopedRule&) = delete;

 private:
  Value previous_{};
};

// Makes a folder one of the process's folders for the lifetime of the object
// (the shipped Windows program takes these folders from the system alone, so
// a test cannot move them through the environment).
using ScopedRoamingAppData = ScopedRule<&platform::ReplaceableRules::roaming_app_data>;
using ScopedLocalAppData = ScopedRule<&platform::ReplaceableRules::local_app_data>;
using ScopedUserProfile = ScopedRule<&platform::ReplaceableRules::user_profile>;

// Makes `folder` the current folder for the lifetime of this object.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// Whether `holds()` comes true within `limit`, asked every 20 ms. The limit is
// a safety net, so that a condition that never comes fails its test instead
// of holding up the run; it is no measure of speed.
template <typename Condition>
[[nodiscard]] bool eventually(Condition&& holds,
                              std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The id of a process that has run and ended: the stand-in powershell of
// the fake tools, started and waited for. Throws when it cannot be run. (The
// test program needs the fake tools built.)
[[nodiscard]] std::uint32_t ended_process_id();

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
// Writes `bytes` as the whole file, creating the folders above it; throws when
// the file cannot be written.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zuv::test
