#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/browser_pipe.h"
#include "platform/error_tail.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"
#include "platform/posix/spawn_plan.h"
#include "platform/process.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

using detail::ErrorTail;

// How long a browser that has ended may take to have its error stream read.
constexpr auto kErrorStreamLimit = std::chrono::seconds(5);

// The browser's process group, for the signal handler below; 0 when none.
std::atomic<pid_t> g_browser_group{0};

// A signal that ends this program ends the browser's group first, so no
// browser is left behind with nobody on the other end of its pipe.
extern "C" void end_browser_then_die(int signal_number) {
  const pid_t group = g_browser_group.load();
  if (group > 0) ::kill(-group, SIGKILL);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void end_browser_with_program(pid_t group) {
  g_browser_group.store(group);
  struct sigaction action {};
  action.sa_handler = end_browser_then_die;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

void read_error_stream(Fd fd, std::shared_ptr<ErrorTail> tail) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    tail->append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  fd.reset();
  tail->close();
}

class PosixBrowserPipe final : public BrowserPipe {
 public:
  PosixBrowserPipe(pid_t pid, Fd to_browser, Fd from_browser, std::shared_ptr<ErrorTail> tail)
      : pid_(pid),
        to_browser_(std::move(to_browser)),
        from_browser_(std::move(from_browser)),
        tail_(std::move(tail)) {}
  // Our ends close first: the wait must not keep the pipe open.
  ~PosixBrowserPipe() override {
    to_browser_.reset();
    from_browser_.reset();
    wait_exit();
  }

  [[nodiscard]] std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  [[nodiscard]] Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(to_browser_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return error(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  [[nodiscard]] Result<std::string> read_some() override {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(from_browser_.get(), buffer, sizeof buffer);
      if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (errno != EINTR) return error(errno_text(errno));
    }
  }

  void wait_exit() override {
    // Waits without reaping, so the group's id stays the browser's until
    // `end` can no longer be called for it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(reap_);
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    pid_t expected = pid_;
    g_browser_group.compare_exchange_strong(expected, 0);
  }

  void end() override {
    std::lock_guard<std::mutex> lock(reap_);
    if (!reaped_) ::kill(-pid_, SIGKILL);
  }

  [[nodiscard]] std::string last_error_lines() override {
    return tail_->last_lines(kErrorStreamLimit);
  }

 private:
  pid_t pid_;
  Fd to_browser_;
  Fd from_browser_;
  std::shared_ptr<ErrorTail> tail_;
  std::mutex reap_;
  bool reaped_ = false;
};

}  // namespace

Result<std::unique_ptr<BrowserPipe>> spawn_browser_with_pipe(const std::string& program,
                                                             const std::vector<std::string>& args) {
  // Its input and output go nowhere, its error stream to us; the pipe's ends
  // reach this child only (close-on-exec on every end but the copies it is
  // handed).
  detail::SpawnPlan plan;
  auto ends = plan.streams(Stdio::kNull, Stdio::kNull, Stdio::kPipe);
  if (!ends) return unexpected(ends.error());
  auto commands = plan.pipe_to(3, true);
  if (!commands) return unexpected(commands.error());
  auto replies = plan.pipe_to(4, false);
  if (!replies) return unexpected(replies.error());
  // A group of its own, so whatever the browser starts ends with it.
  if (auto set = plan.new_process_group(); !set) return unexpected(set.error());
  auto pid = plan.start(program, false, program, args, {});
  if (!pid) return unexpected(pid.error());
  end_browser_with_program(*pid);
  // A browser that has gone must fail our write, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  auto tail = std::make_shared<ErrorTail>();
  std::thread(read_error_stream, std::move(ends->err), tail).detach();
  return std::unique_ptr<BrowserPipe>(
      new PosixBrowserPipe(*pid, std::move(*commands), std::move(*replies), tail));
}

}  // namespace zuv::platform
