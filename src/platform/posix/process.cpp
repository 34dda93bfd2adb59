#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/child_environment.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"
#include "platform/process.h"

namespace zuv::platform {
namespace {

class PosixChild final : public Child {
 public:
  PosixChild(pid_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
  ~PosixChild() override {
    if (!reaped_) {
      // Nobody will wait for it: reap it when it ends so it leaves no zombie.
      pid_t pid = pid_;
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }

  [[nodiscard]] std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  [[nodiscard]] Result<std::string> read_out_some() override {
    if (out_.get() < 0) return std::string();
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
      if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (errno != EINTR) return error(detail::errno_text(errno));
    }
  }

  [[nodiscard]] Result<ProcessOutput> wait_holding(
      const std::function<void()>& before_release) override {
    ProcessOutput result;
    if (auto read = drain(result); !read) return unexpected(read.error());
    // Waits for the end without reaping: until waitpid below, the ended
    // child stays a zombie and its id (and its process group's) can name no
    // other process.
    siginfo_t info{};
    int waited;
    do {
      waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return error(detail::errno_text(errno));
    if (before_release) before_release();
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return error(detail::errno_text(errno));
    reaped_ = true;
    if (WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
  }

 private:
  // Reads both pipes to their end without letting either fill up.
  Status drain(ProcessOutput& result) {
    struct Stream {
      Fd* fd;
      std::string* into;
    };
    Stream streams[2] = {{&out_, &result.out}, {&err_, &result.err}};
    char buffer[16384];
    for (;;) {
      pollfd fds[2];
      Stream* owners[2];
      nfds_t count = 0;
      for (Stream& s : streams) {
        if (s.fd->get() >= 0) {
          fds[count] = pollfd{s.fd->get(), POLLIN, 0};
          owners[count] = &s;
          ++count;
        }
      }
      if (count == 0) return {};
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        return error(detail::errno_text(errno));
      }
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          owners[i]->into->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          owners[i]->fd->reset();
        } else if (errno != EINTR && errno != EAGAIN) {
          return error(detail::errno_text(errno));
        }
      }
    }
  }

  pid_t pid_;
  Fd out_;
  Fd err_;
  bool reaped_ = false;
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  int init_error;
  FileActions() : init_error(posix_spawn_file_actions_init(&actions)) {}
  ~FileActions() {
    if (init_error == 0) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attr;
  int init_error;
  SpawnAttributes() : init_error(posix_spawnattr_init(&attr)) {}
  ~SpawnAttributes() {
    if (init_error == 0) posix_spawnattr_destroy(&attr);
  }
};

// A set-up call's result: a child started without the stream or group it
// was meant to have (a standard output left on ours, say) must not start.
Status checked(int rc) {
  if (rc != 0) return error(detail::errno_text(rc));
  return {};
}

// Arranges one standard stream. A pipe's child end is kept in child_ends
// until the child has started; the parent's end is answered.
Result<Fd> plan_stream(FileActions& fa, std::vector<Fd>& child_ends, Stdio mode, int target,
                       bool child_reads) {
  switch (mode) {
    case Stdio::kInherit:
      return Fd{};
    case Stdio::kNull:
      if (auto added = checked(posix_spawn_file_actions_addopen(
              &fa.actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0));
          !added) {
        return unexpected(added.error());
      }
      return Fd{};
    case Stdio::kPipe: {
      int ends[2];
      // Close-on-exec keeps these ends out of every other child started at
      // the same moment; dup2 gives this child its own inheritable copy.
      if (::pipe2(ends, O_CLOEXEC) != 0) return error(detail::errno_text(errno));
      Fd read_end(ends[0]);
      Fd write_end(ends[1]);
      Fd& child_end = child_reads ? read_end : write_end;
      if (auto added =
              checked(posix_spawn_file_actions_adddup2(&fa.actions, child_end.get(), target));
          !added) {
        return unexpected(added.error());
      }
      child_ends.push_back(std::move(child_end));
      return child_reads ? std::move(write_end) : std::move(read_end);
    }
  }
  return Fd{};
}

// The file to run: the Windows tools only from ZUV_WINDOWS_TOOLS, anything
// else through the PATH search of posix_spawnp.
Result<std::string> resolve_program(const std::string& program, bool& search_path) {
  search_path = false;
  if (is_windows_tool(program)) {
    auto folder = get_env("ZUV_WINDOWS_TOOLS");
    if (!folder) return error("ZUV_WINDOWS_TOOLS is not set");
    return *folder + "/" + program;
  }
  search_path = program.find('/') == std::string::npos;
  return program;
}

}  // namespace

Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) {
  bool search_path = false;
  auto file = resolve_program(spec.program, search_path);
  if (!file) return error(file.error());

  FileActions fa;
  if (auto ready = checked(fa.init_error); !ready) return unexpected(ready.error());
  std::vector<Fd> child_ends;
  auto in = plan_stream(fa, child_ends, spec.in, STDIN_FILENO, true);
  if (!in) return error(in.error());
  auto out = plan_stream(fa, child_ends, spec.out, STDOUT_FILENO, false);
  if (!out) return error(out.error());
  auto err = plan_stream(fa, child_ends, spec.err, STDERR_FILENO, false);
  if (!err) return error(err.error());

  std::vector<std::string> argv_storage;
  argv_storage.reserve(spec.args.size() + 1);
  argv_storage.push_back(spec.program);
  argv_storage.insert(argv_storage.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = detail::child_environment(spec.extra_env);
  std::vector<char*> env = detail::environment_pointers(env_storage);

  SpawnAttributes attributes;
  if (auto ready = checked(attributes.init_error); !ready) return unexpected(ready.error());
  if (spec.posix_new_process_group) {
    if (auto set = checked(posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETPGROUP));
        !set) {
      return unexpected(set.error());
    }
    if (auto set = checked(posix_spawnattr_setpgroup(&attributes.attr, 0)); !set) {
      return unexpected(set.error());
    }
  }

  pid_t pid = 0;
  int rc = search_path ? ::posix_spawnp(&pid, file->c_str(), &fa.actions, &attributes.attr,
                                        argv.data(), env.data())
                       : ::posix_spawn(&pid, file->c_str(), &fa.actions, &attributes.attr,
                                       argv.data(), env.data());
  if (rc != 0) return error(detail::errno_text(rc));
  // Our stdin pipe end is not offered to callers: nothing writes to children.
  return std::unique_ptr<Child>(new PosixChild(pid, std::move(*out), std::move(*err)));
}

bool kill_process(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

std::unique_ptr<Child> end_overdue_process(std::uint32_t pid) {
  (void)kill_process(pid);
  return nullptr;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t pid) {
  // Ids beyond pid_t's range, and 0 (this process group), name no process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace zuv::platform
