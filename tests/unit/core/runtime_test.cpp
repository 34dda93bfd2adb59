#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>

#include "support/test_env.h"

namespace zuv::core {
namespace {

TEST(Runtime, TasksThatWaitOnEachOtherAllRun) {
  // More tasks than cores, each waiting until every one has started: a
  // fixed-size pool would stall here. The tasks share what they wait on, so a
  // stalled pool fails the test instead of hanging it, and the waiting tasks
  // never outlive their latch.
  constexpr int kTasks = 40;
  struct Shared {
    std::latch started{kTasks};
    std::atomic<int> finished{0};
  };
  auto shared = std::make_shared<Shared>();
  for (int i = 0; i < kTasks; ++i) {
    runtime().spawn([shared] {
      shared->started.arrive_and_wait();
      shared->finished.fetch_add(1);
    });
  }
  EXPECT_TRUE(test::eventually([&] { return shared->finished.load() == kTasks; }))
      << shared->finished.load() << " of " << kTasks << " tasks finished";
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

TEST(Runtime, AwaitingAJobAnswersWhatDoneMakesOfItOrTheFailureText) {
  const auto twice = [](int value) -> Result<int> { return value * 2; };
  auto value = runtime().spawn_blocking([] { return 21; });
  EXPECT_EQ(await_blocking(value, "waiting failed: {}", twice), Result<int>(42));

  auto failed = runtime().spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); });
  const Result<int> answer = await_blocking(failed, "waiting failed: {}", twice);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "waiting failed: task failed: disk gone");

  auto done_throws = runtime().spawn_blocking([] { return 1; });
  const Result<int> thrown =
      await_blocking(done_throws, "waiting failed: {}",
                     [](int) -> Result<int> { throw std::runtime_error("no"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "waiting failed: task failed: no");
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
