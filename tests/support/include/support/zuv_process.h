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

// A `zuv --serve` process in a home of its own: HOME, XDG_DATA_HOME, TMPDIR
// and LOCALAPPDATA point into a fresh temporary folder (on Windows the roaming
// and profile folders are Wine's, which tests share: see app_dir(); so is the
// local folder of the shipped program, which takes it from the system alone:
// see local_dir()).
class ZuvProcess {
 public:
  // `exe` is the program to start: zuv itself, or its test build.
  explicit ZuvProcess(const std::string& exe = ZUV_TEST_ZUV_EXE);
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
  // The application folder the program uses, emptied before it started.
  [[nodiscard]] std::filesystem::path app_dir() const;
  // The local application data folder the program keeps its run folder in:
  // on Windows the shipped program's is Wine's own (suites that run scripts
  // with it hold the zuv_app_folder lock); the test build's, and every
  // program's on Linux, is the home's.
  [[nodiscard]] std::filesystem::path local_dir() const;
  // The profile folder the program writes reports to.
  [[nodiscard]] std::filesystem::path profile_dir() const;

 private:
  void start(const std::filesystem::path& home, bool clear_app_dir, const std::string& exe,
             std::uint16_t port = 0);

  TempDir home_;
  std::filesystem::path home_path_;
  std::string exe_;
  std::unique_ptr<ScopedEnv> env_[4];
  std::unique_ptr<platform::Child> child_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace zuv::test
