#include "platform/elevation.h"

#include <signal.h>

#include <atomic>
#include <charconv>
#include <functional>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuv::platform {
namespace {

// The simulated machine's launcher writes its full Windows exit code, in
// decimal, to the file this variable names (and hides the variable from the
// processes it starts). Windows itself hands the whole code over.
constexpr const char* kExitCodeChannel = "ZUV_EXIT_CODE_FILE";

std::filesystem::path new_channel_path() {
  static std::atomic<std::uint64_t> next{0};
  return temp_dir() / ("zuv_exit_" + std::to_string(current_process_id()) + "_" +
                       std::to_string(++next) + ".txt");
}

class PosixLauncher final : public Child {
 public:
  PosixLauncher(std::unique_ptr<Child> child, std::filesystem::path channel)
      : child_(std::move(child)), channel_(std::move(channel)) {}
  ~PosixLauncher() override {
    std::error_code ec;
    std::filesystem::remove(channel_, ec);
  }

  [[nodiscard]] std::uint32_t pid() const override { return child_->pid(); }

  [[nodiscard]] Result<std::string> read_out_some() override { return child_->read_out_some(); }

  [[nodiscard]] Result<ProcessOutput> wait_holding(
      const std::function<void()>& before_release) override {
    auto exit = child_->wait_holding(before_release);
    if (!exit) return exit;
    // The full code is believed only when it agrees with the 8 bits the
    // system kept.
    const std::string text = read_whole_file(channel_).value_or(std::string());
    std::int32_t full = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), full);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
        (static_cast<std::uint32_t>(full) & 0xFFU) == static_cast<std::uint32_t>(exit->exit_code)) {
      exit->exit_code = full;
    }
    return exit;
  }

 private:
  std::unique_ptr<Child> child_;
  std::filesystem::path channel_;
};

}  // namespace

Result<std::unique_ptr<Child>> start_elevation_launcher(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "powershell.exe";
  spec.args = args;
  spec.in = Stdio::kNull;
  spec.out = Stdio::kPipe;
  spec.err = Stdio::kPipe;
  spec.posix_new_process_group = true;
  std::filesystem::path channel = new_channel_path();
  spec.extra_env = {std::string(kExitCodeChannel) + "=" + path_to_utf8(channel)};
  auto child = spawn(spec);
  if (!child) return unexpected(child.error());
  return std::unique_ptr<Child>(new PosixLauncher(std::move(*child), std::move(channel)));
}

std::unique_ptr<Child> end_elevation_launcher(std::uint32_t pid) {
  // The launcher leads its own group: this reaches the elevated wrapper and
  // the script's PowerShell too. While the caller holds the launcher unreaped
  // no other process or group can have its id.
  (void)::kill(-static_cast<pid_t>(pid), SIGKILL);
  return nullptr;
}

}  // namespace zuv::platform
