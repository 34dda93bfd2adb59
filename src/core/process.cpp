#include "core/process.h"

#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/replaceable_rules.h"
#include "text/text.h"

namespace zuv::core {

Result<platform::ProcessOutput> run_tool(const platform::ProcessSpec& spec,
                                         std::chrono::milliseconds limit) {
  auto started = platform::spawn(spec);
  if (!started) return unexpected(started.error());
  return await_tool(std::move(*started), limit, &platform::end_overdue_process);
}

Result<platform::ProcessOutput> run_console_tool(std::string program,
                                                 std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.in = platform::Stdio::kNull;
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kPipe;
  spec.hidden_window = false;
  return run_tool(spec, kNoTimeLimit);
}

Result<platform::ProcessOutput> await_tool(std::unique_ptr<platform::Child> child,
                                           std::chrono::milliseconds limit,
                                           EndOverdue end_overdue) {
  if (limit == kNoTimeLimit) return child->wait_with_output();

  const std::uint32_t pid = child->pid();
  // The waiter owns the child and is never joined: after a time-out it ends
  // on its own once the killed process has gone, and its outcome is dropped.
  auto outcome = std::make_shared<std::promise<Result<platform::ProcessOutput>>>();
  std::future<Result<platform::ProcessOutput>> received = outcome->get_future();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    std::thread([child = std::move(child), outcome]() mutable {
      outcome->set_value(child->wait_with_output());
    }).detach();
  } catch (const std::system_error& e) {
    // A child nobody watches could outlive any limit.
    end_overdue(pid);
    return error(e.what());
  }
  if (received.wait_until(deadline) != std::future_status::ready) {
    end_overdue(pid);
    return error(std::string(kTimedOut));
  }
  return received.get();
}

std::chrono::milliseconds powershell_wait(std::uint64_t limit_secs) {
  return platform::replaceable_rules().powershell_wait.wait_for(limit_secs);
}

std::optional<std::string> run_powershell(const std::string& script, std::uint64_t limit_secs) {
  platform::ProcessSpec spec;
  spec.program = "powershell";
  spec.args = {"-NoProfile", "-NonInteractive", "-Command", script};
  spec.in = platform::Stdio::kNull;
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kNull;
  spec.hidden_window = true;

  auto result = run_tool(spec, powershell_wait(limit_secs));
  if (!result) return std::nullopt;
  std::string decoded = text::decode_utf8_lossy(result->out);
  std::string_view trimmed = text::trim(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace zuv::core
