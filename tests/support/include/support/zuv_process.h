#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "json/json.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace zuv::test {

// What one command answered over the bridge.
struct Reply {
  unsigned status = 0;  // HTTP status; the rest is set only for 200
  bool ok = false;
  json::Value value;
  std::string error;
};

// A reply as one comparable text: the compact value, "error: " and the text,
// or the HTTP status when the bridge refused the call.
inline std::string answered(const Reply& reply) {
  if (reply.status != 200) return "HTTP " + std::to_string(reply.status);
  return reply.ok ? json::write_compact(reply.value) : "error: " + reply.error;
}

// A `zuv --serve` process in a home of its own: HOME, XDG_DATA_HOME, TMPDIR,
// LOCALAPPDATA, APPDATA, USERPROFILE, TMP and TEMP point into a fresh
// temporary folder. The program is, unless a test names another, zuv itself on
// Linux and its test build on Windows, which takes its folders from those
// variables as zuv does on Linux; the shipped Windows program takes them from
// the system alone (Wine's own, which every program shares: suites that start
// it hold the zuv_app_folder lock).
class ZuvProcess {
 public:
  // `exe` is the program to start: zuv itself (ZUV_TEST_ZUV_EXE), or its test
  // build.
  explicit ZuvProcess(const std::string& exe = ZUV_TEST_PROGRAM_EXE);
  // A second copy of the same program that shares `first`'s folders (its
  // application folder too), which it leaves as they are.
  struct SharingFoldersWith {
    const ZuvProcess& first;
  };
  explicit ZuvProcess(SharingFoldersWith sharing);
  // A program that serves on a given port (`zuv --serve --port N`).
  struct OnPort {
    std::uint16_t port;
  };
  explicit ZuvProcess(OnPort on);
  ~ZuvProcess();  // kills the process
  ZuvProcess(const ZuvProcess&) = delete;
  ZuvProcess& operator=(const ZuvProcess&) = delete;

  // Calls a command with a JSON object of arguments. With a `limit`, an
  // answer that has not come within it fails the call (throws), so a command
  // that blocks fails its test instead of stopping the whole run; the limit is
  // a safety net, never a measure of speed.
  [[nodiscard]] Reply call(const std::string& command, const std::string& args_json = "{}",
                           std::optional<std::chrono::milliseconds> limit = std::nullopt) const;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  // The process id of the running program.
  [[nodiscard]] std::uint32_t pid() const;
  // The folder the environment variables point into.
  [[nodiscard]] const std::filesystem::path& home() const { return home_path_; }
  // The program that was started.
  [[nodiscard]] const std::string& exe() const { return exe_; }
  // The application folder the program uses, emptied before it started.
  [[nodiscard]] std::filesystem::path app_dir() const;
  // The local application data folder the program keeps its run folder in.
  [[nodiscard]] std::filesystem::path local_dir() const;
  // The profile folder the program writes reports to.
  [[nodiscard]] std::filesystem::path profile_dir() const;
  // Whether the program takes its folders from the system rather than from
  // the home: the shipped Windows program.
  [[nodiscard]] bool folders_from_system() const;

 private:
  void start(const std::filesystem::path& home, bool clear_app_dir, const std::string& exe,
             std::uint16_t port = 0);

  TempDir home_;
  std::filesystem::path home_path_;
  std::string exe_;
  std::unique_ptr<ScopedEnv> env_[8];
  std::unique_ptr<platform::Child> child_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace zuv::test
