#include "platform/elevation.h"

namespace zuv::platform {

Result<std::unique_ptr<Child>> start_elevation_launcher(const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = "powershell.exe";
  spec.args = args;
  spec.in = Stdio::kNull;
  spec.out = Stdio::kPipe;
  spec.err = Stdio::kPipe;
  spec.hidden_window = true;
  return spawn(spec);
}

std::unique_ptr<Child> end_elevation_launcher(std::uint32_t pid) {
  ProcessSpec spec;
  spec.program = "taskkill";
  spec.args = {"/F", "/T", "/PID", std::to_string(pid)};
  spec.out = Stdio::kNull;
  spec.err = Stdio::kNull;
  spec.hidden_window = true;
  // Not awaited here: the caller waits for it before it lets the launcher go.
  auto started = spawn(spec);
  if (!started) return nullptr;
  return std::move(*started);
}

}  // namespace zuv::platform
