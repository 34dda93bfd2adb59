// A spawn whose set-up call fails must fail, not start the child with the
// stream or group left as ours. The C library's set-up calls cannot be made
// to fail on demand, so this program defines them itself: the platform code
// linked into it calls these, which pass through to the C library's unless a
// test names the call that is to fail.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/browser_pipe.h"
#include "platform/process.h"

namespace {

// The set-up call that answers ENOMEM; empty: none.
std::string g_failing;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd,
                                                int target) {
  if (g_failing == "adddup2") return ENOMEM;
  using Real = int (*)(posix_spawn_file_actions_t*, int, int);
  static const Real real = next<Real>("posix_spawn_file_actions_adddup2");
  return real(actions, fd, target);
}

extern "C" int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd,
                                                const char* path, int flags, mode_t mode) {
  if (g_failing == "addopen") return ENOMEM;
  using Real = int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t);
  static const Real real = next<Real>("posix_spawn_file_actions_addopen");
  return real(actions, fd, path, flags, mode);
}

extern "C" int posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) {
  if (g_failing == "setpgroup") return ENOMEM;
  using Real = int (*)(posix_spawnattr_t*, pid_t);
  static const Real real = next<Real>("posix_spawnattr_setpgroup");
  return real(attributes, group);
}

namespace zuv {
namespace {

struct Case {
  const char* failing;
  platform::Stdio out;
  bool new_group;
};

class SpawnSetUp : public ::testing::Test {
 protected:
  void TearDown() override { g_failing.clear(); }
};

TEST_F(SpawnSetUp, AFailedSetUpCallFailsTheSpawnWithItsError) {
  for (const Case& c : {Case{"adddup2", platform::Stdio::kPipe, false},
                        Case{"addopen", platform::Stdio::kNull, false},
                        Case{"setpgroup", platform::Stdio::kPipe, true}}) {
    SCOPED_TRACE(c.failing);
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", "echo started"};
    spec.out = c.out;
    spec.posix_new_process_group = c.new_group;
    // The same spawn starts while every call passes.
    {
      auto started = platform::spawn(spec);
      ASSERT_TRUE(started) << started.error();
      ASSERT_TRUE((*started)->wait_with_output());
    }
    g_failing = c.failing;
    auto started = platform::spawn(spec);
    g_failing.clear();
    if (started) (void)(*started)->wait_with_output();
    EXPECT_FALSE(started);
    if (!started) {
      EXPECT_EQ(started.error(), std::strerror(ENOMEM));
    }
  }
}

TEST_F(SpawnSetUp, AFailedSetUpCallFailsTheBrowserSpawnWithItsError) {
  for (const char* failing : {"adddup2", "addopen"}) {
    SCOPED_TRACE(failing);
    {
      auto started = platform::spawn_browser_with_pipe("/bin/sh", {"-c", "exit 0"});
      ASSERT_TRUE(started) << started.error();
      (*started)->wait_exit();
    }
    g_failing = failing;
    auto started = platform::spawn_browser_with_pipe("/bin/sh", {"-c", "exit 0"});
    g_failing.clear();
    if (started) (*started)->wait_exit();
    EXPECT_FALSE(started);
    if (!started) {
      EXPECT_EQ(started.error(), std::strerror(ENOMEM));
    }
  }
}

}  // namespace
}  // namespace zuv
