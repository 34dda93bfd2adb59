#include "platform/elevation.h"

#include "platform/process.h"

namespace zuv::platform {
namespace {

class Win32Launcher final : public ElevationLauncher {
 public:
  explicit Win32Launcher(std::unique_ptr<Child> child) : child_(std::move(child)) {}

  [[nodiscard]] std::uint32_t pid() const override { return child_->pid(); }

  [[nodiscard]] Result<LauncherExit> wait() override {
    auto done = child_->wait_with_output();
    if (!done) return unexpected(done.error());
    return LauncherExit{static_cast<std::int32_t>(done->exit_code), std::move(done->out),
                        std::move(done->err)};
  }

 private:
  std::unique_ptr<Child> child_;
};

}  // namespace

Result<std::unique_ptr<ElevationLauncher>> start_elevation_launcher(
    const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "powershell.exe";
  spec.args = args;
  spec.in = Stdio::kNull;
  spec.out = Stdio::kPipe;
  spec.err = Stdio::kPipe;
  spec.hidden_window = true;
  auto child = spawn(spec);
  if (!child) return unexpected(child.error());
  return std::unique_ptr<ElevationLauncher>(new Win32Launcher(std::move(*child)));
}

void end_elevation_launcher(std::uint32_t pid) {
  ProcessSpec spec;
  spec.program = "taskkill";
  spec.args = {"/F", "/T", "/PID", std::to_string(pid)};
  spec.out = Stdio::kNull;
  spec.err = Stdio::kNull;
  spec.hidden_window = true;
  // Not awaited: dropping the child releases its handles and leaves it running.
  (void)spawn(spec);
}

}  // namespace zuv::platform
