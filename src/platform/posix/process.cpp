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
#include "platform/posix/spawn_plan.h"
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

namespace detail {
namespace {

// A set-up call's result.
Status checked(int rc) {
  if (rc != 0) return error(errno_text(rc));
  return {};
}

// Where a pipe's child end goes before it is dup'ed to a descriptor above
// the standard streams: above every descriptor a child is given.
constexpr int kAboveTargets = 10;

}  // namespace

SpawnPlan::SpawnPlan()
    : actions_error_(posix_spawn_file_actions_init(&actions_)),
      attributes_error_(posix_spawnattr_init(&attributes_)) {}

SpawnPlan::~SpawnPlan() {
  if (attributes_error_ == 0) posix_spawnattr_destroy(&attributes_);
  if (actions_error_ == 0) posix_spawn_file_actions_destroy(&actions_);
}

Result<SpawnPlan::Ends> SpawnPlan::streams(Stdio in, Stdio out, Stdio err) {
  Ends ends;
  auto planned = stream(in, STDIN_FILENO, true);
  if (!planned) return unexpected(planned.error());
  ends.in = std::move(*planned);
  planned = stream(out, STDOUT_FILENO, false);
  if (!planned) return unexpected(planned.error());
  ends.out = std::move(*planned);
  planned = stream(err, STDERR_FILENO, false);
  if (!planned) return unexpected(planned.error());
  ends.err = std::move(*planned);
  return ends;
}

Result<Fd> SpawnPlan::stream(Stdio mode, int target, bool child_reads) {
  if (auto ready = checked(actions_error_); !ready) return unexpected(ready.error());
  switch (mode) {
    case Stdio::kInherit:
      return Fd{};
    case Stdio::kNull:
      if (auto added = checked(posix_spawn_file_actions_addopen(
              &actions_, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0));
          !added) {
        return unexpected(added.error());
      }
      return Fd{};
    case Stdio::kPipe:
      return pipe(target, child_reads, false);
  }
  return Fd{};
}

Result<Fd> SpawnPlan::pipe_to(int target, bool child_reads) {
  return pipe(target, child_reads, true);
}

Result<Fd> SpawnPlan::pipe(int target, bool child_reads, bool move_above_targets) {
  if (auto ready = checked(actions_error_); !ready) return unexpected(ready.error());
  int ends[2];
  // Close-on-exec keeps these ends out of every other child started at the
  // same moment; dup2 gives this child its own inheritable copy.
  if (::pipe2(ends, O_CLOEXEC) != 0) return error(errno_text(errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  Fd& child_end = child_reads ? read_end : write_end;
  if (move_above_targets) {
    // Moved first, so no dup2 to a descriptor above the standard streams
    // can overwrite it before its own (or be a no-op that keeps
    // close-on-exec).
    const int moved = ::fcntl(child_end.get(), F_DUPFD_CLOEXEC, kAboveTargets);
    if (moved >= 0) child_end.reset(moved);
  }
  if (auto added = checked(posix_spawn_file_actions_adddup2(&actions_, child_end.get(), target));
      !added) {
    return unexpected(added.error());
  }
  child_ends_.push_back(std::move(child_end));
  return child_reads ? std::move(write_end) : std::move(read_end);
}

Status SpawnPlan::new_process_group() {
  if (auto ready = checked(attributes_error_); !ready) return ready;
  if (auto set = checked(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP)); !set) {
    return set;
  }
  return checked(posix_spawnattr_setpgroup(&attributes_, 0));
}

Result<pid_t> SpawnPlan::start(const std::string& file, bool search_path,
                               const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& extra_env) {
  if (auto ready = checked(actions_error_); !ready) return unexpected(ready.error());
  if (auto ready = checked(attributes_error_); !ready) return unexpected(ready.error());
  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program);
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = child_environment(extra_env);
  std::vector<char*> env = environment_pointers(env_storage);

  pid_t pid = 0;
  const int rc =
      search_path
          ? ::posix_spawnp(&pid, file.c_str(), &actions_, &attributes_, argv.data(), env.data())
          : ::posix_spawn(&pid, file.c_str(), &actions_, &attributes_, argv.data(), env.data());
  // The child has its copies now; ours would keep its streams from ending.
  child_ends_.clear();
  if (rc != 0) return error(errno_text(rc));
  return pid;
}

}  // namespace detail

Result<std::unique_ptr<Child>> spawn(const ProcessSpec& spec) {
  bool search_path = false;
  auto file = resolve_program(spec.program, search_path);
  if (!file) return error(file.error());

  detail::SpawnPlan plan;
  auto ends = plan.streams(spec.in, spec.out, spec.err);
  if (!ends) return error(ends.error());
  if (spec.posix_new_process_group) {
    if (auto set = plan.new_process_group(); !set) return unexpected(set.error());
  }
  auto pid = plan.start(*file, search_path, spec.program, spec.args, spec.extra_env);
  if (!pid) return error(pid.error());
  // Our stdin pipe end is not offered to callers: nothing writes to children.
  return std::unique_ptr<Child>(new PosixChild(*pid, std::move(ends->out), std::move(ends->err)));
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
