#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/browser_pipe.h"
#include "platform/posix/child_environment.h"
#include "platform/posix/errno_text.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

class PosixBrowserPipe final : public BrowserPipe {
 public:
  PosixBrowserPipe(pid_t pid, int to_browser, int from_browser)
      : pid_(pid), to_browser_(to_browser), from_browser_(from_browser) {}
  ~PosixBrowserPipe() override {
    ::close(to_browser_);
    ::close(from_browser_);
    wait_exit();
  }

  [[nodiscard]] std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  [[nodiscard]] Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(to_browser_, bytes.data(), bytes.size());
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
      const ssize_t n = ::read(from_browser_, buffer, sizeof buffer);
      if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (errno != EINTR) return error(errno_text(errno));
    }
  }

  void wait_exit() override {
    std::lock_guard<std::mutex> lock(reap_);
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

 private:
  pid_t pid_;
  int to_browser_;
  int from_browser_;
  std::mutex reap_;
  bool reaped_ = false;
};

}  // namespace

Result<std::unique_ptr<BrowserPipe>> spawn_browser_with_pipe(const std::string& program,
                                                             const std::vector<std::string>& args) {
  // Close-on-exec on every end: only the dup2 copies below reach the child,
  // and no other child started meanwhile receives any of them.
  int commands[2];
  int replies[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return error(errno_text(errno));
  if (::pipe2(replies, O_CLOEXEC) != 0) {
    const int code = errno;
    ::close(commands[0]);
    ::close(commands[1]);
    return error(errno_text(code));
  }
  // The child's ends move above 4 first, so neither dup2 below can overwrite
  // the other end (or be a no-op that keeps close-on-exec).
  for (int* fd : {&commands[0], &replies[1]}) {
    const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 10);
    if (moved >= 0) {
      ::close(*fd);
      *fd = moved;
    }
  }
  auto close_all = [&] {
    for (int fd : {commands[0], commands[1], replies[0], replies[1]}) ::close(fd);
  };

  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    close_all();
    return error(errno_text(rc));
  }
  // A set-up call that failed would start the browser without its pipe or
  // on our streams: the first failure fails the start.
  int set_up = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (set_up == 0) {
    set_up = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (set_up == 0) {
    set_up = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (set_up == 0) set_up = posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  if (set_up == 0) set_up = posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
  if (set_up != 0) {
    posix_spawn_file_actions_destroy(&actions);
    close_all();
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
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    close_all();
    return error(errno_text(rc));
  }
  ::close(commands[0]);
  ::close(replies[1]);
  // A browser that has gone must fail our write, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  return std::unique_ptr<BrowserPipe>(new PosixBrowserPipe(pid, commands[1], replies[0]));
}

}  // namespace zuv::platform
