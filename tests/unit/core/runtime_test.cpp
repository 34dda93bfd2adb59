#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

namespace zuv::core {
namespace {

TEST(Runtime, TasksThatWaitOnEachOtherAllRun) {
  // More tasks than cores, each waiting until every one has started: a
  // fixed-size pool would stall here.
  constexpr int kTasks = 40;
  std::latch started(kTasks);
  std::latch finished(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    runtime().spawn([&] {
      started.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
}

TEST(Runtime, BlockingWorkAnswersItsValueOrItsFailure) {
  auto value = runtime().spawn_blocking([] { return 41 + 1; });
  EXPECT_EQ(value.get(), 42);

  auto failed = runtime().spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  try {
    (void)failed.get();
    FAIL() << "the failure was not passed on";
  } catch (...) {
    EXPECT_EQ(core::describe_failure(std::current_exception()), "task failed: disk gone");
  }
}

TEST(ElasticPool, RunsQueuedJobsBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    core::ElasticPool pool(2);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace zuv::core
