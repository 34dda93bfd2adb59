#include "core/process.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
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

namespace {

// What the caller and the waiter of one run share. Under `lock` exactly one of
// two things happens first: the caller, at the deadline, starts the ending
// while the child is still held, or the waiter, once the child has ended,
// lets it go (and from then on nothing ends it by id).
struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  std::unique_ptr<platform::Child> child;  // taken by the waiter once it runs
  bool let_go = false;
  std::unique_ptr<platform::Child> ending;  // what the caller started to end it
  std::optional<Result<platform::ProcessOutput>> outcome;
};

// Called by the waiter before it lets the child go; an ending already started
// finishes first, so the id it was handed cannot have passed to another
// process by the time it acts.
void let_go(Watch& watch) {
  std::unique_ptr<platform::Child> ending;
  {
    std::lock_guard<std::mutex> held(watch.lock);
    if (watch.let_go) return;
    watch.let_go = true;
    ending = std::move(watch.ending);
  }
  if (ending) (void)ending->wait_with_output();
}

void end_and_wait(EndOverdue end_overdue, std::uint32_t pid) {
  if (auto ending = end_overdue(pid)) (void)ending->wait_with_output();
}

}  // namespace

Result<platform::ProcessOutput> await_tool(std::unique_ptr<platform::Child> child,
                                           std::chrono::milliseconds limit,
                                           EndOverdue end_overdue) {
  if (limit == kNoTimeLimit) return child->wait_with_output();

  const std::uint32_t pid = child->pid();
  // The waiter is never joined: after a time-out it ends on its own once the
  // ended process has gone, and its outcome is dropped.
  auto watch = std::make_shared<Watch>();
  watch->child = std::move(child);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  try {
    std::thread([watch] {
      std::unique_ptr<platform::Child> held = std::move(watch->child);
      auto result = held->wait_holding([&] { let_go(*watch); });
      // A wait that failed before the end never called back.
      let_go(*watch);
      held.reset();
      {
        std::lock_guard<std::mutex> lock(watch->lock);
        watch->outcome = std::move(result);
      }
      watch->changed.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // A child nobody watches could outlive any limit; it is still held here.
    end_and_wait(end_overdue, pid);
    watch->child.reset();
    return error(e.what());
  }
  std::unique_lock<std::mutex> lock(watch->lock);
  if (watch->changed.wait_until(lock, deadline, [&] { return watch->outcome.has_value(); })) {
    return std::move(*watch->outcome);
  }
  // A child that ended at its limit and was let go is over: nothing to end.
  if (!watch->let_go) watch->ending = end_overdue(pid);
  return error(std::string(kTimedOut));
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
