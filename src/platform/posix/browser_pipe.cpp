#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/posix/child_environment.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"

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
  // Close-on-exec on every end: only the dup2 copies below reach the child,
  // and no other child started meanwhile receives any of them.
  Fd commands_read;
  Fd commands_write;
  Fd replies_read;
  Fd replies_write;
  Fd errors_read;
  Fd errors_write;
  for (auto [read_end, write_end] :
       {std::pair{&commands_read, &commands_write}, std::pair{&replies_read, &replies_write},
        std::pair{&errors_read, &errors_write}}) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return error(errno_text(errno));
    *read_end = Fd(ends[0]);
    *write_end = Fd(ends[1]);
  }
  // The child's ends move above 4 first, so neither dup2 below can overwrite
  // the other end (or be a no-op that keeps close-on-exec).
  for (Fd* fd : {&commands_read, &replies_write, &errors_write}) {
    const int moved = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, 10);
    if (moved >= 0) fd->reset(moved);
  }

  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return error(errno_text(rc));
  }
  // A set-up call that failed would start the browser without its pipe or
  // on our streams: the first failure fails the start.
  int set_up = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (set_up == 0) {
    set_up = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (set_up == 0)
    set_up = posix_spawn_file_actions_adddup2(&actions, errors_write.get(), STDERR_FILENO);
  if (set_up == 0) set_up = posix_spawn_file_actions_adddup2(&actions, commands_read.get(), 3);
  if (set_up == 0) set_up = posix_spawn_file_actions_adddup2(&actions, replies_write.get(), 4);
  if (set_up != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return error(errno_text(set_up));
  }

  std::vector<std::string> argv_storage;
  argv_storage.push_back(program);
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = detail::child_environment({});
  std::vector<char*> env = detail::environment_pointers(env_storage);
  // A group of its own, so whatever the browser starts ends with it.
  posix_spawnattr_t attributes;
  int rc = posix_spawnattr_init(&attributes);
  const bool attributes_made = rc == 0;
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  if (rc == 0) {
    rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
  }
  if (attributes_made) posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return error(errno_text(rc));
  end_browser_with_program(pid);
  // The child's ends are closed here, so the streams end when the browser does.
  commands_read.reset();
  replies_write.reset();
  errors_write.reset();
  // A browser that has gone must fail our write, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  auto tail = std::make_shared<ErrorTail>();
  std::thread(read_error_stream, std::move(errors_read), tail).detach();
  return std::unique_ptr<BrowserPipe>(
      new PosixBrowserPipe(pid, std::move(commands_write), std::move(replies_read), tail));
}

}  // namespace zuv::platform
