#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/fill.h"
#include "common/result.h"

namespace zuv::core {

// A pool that starts a thread whenever a job finds no idle one, up to a
// bound, and lets idle threads go after a while. Jobs that wait on each other
// therefore never starve the pool.
class ElasticPool {
 public:
  explicit ElasticPool(std::size_t max_threads);
  ~ElasticPool();  // runs the queued jobs, then waits for every thread
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  void post(std::function<void()> job);

 private:
  void run_worker();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// What a blocking job that did not complete says: the text of its exception.
[[nodiscard]] std::string describe_failure(const std::exception_ptr& failure);

// The program's asynchronous runtime: workers run the asynchronous commands
// as tasks; their blocking work (processes, benchmarks, elevated runs) goes to
// a separate blocking pool and is awaited.
class Runtime {
 public:
  Runtime();

  // Starts a task; nobody joins it.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }

  // Runs blocking work on the blocking pool. The future holds its value, or
  // the exception that stopped it.
  template <typename F>
  [[nodiscard]] std::future<std::invoke_result_t<F>> spawn_blocking(F work) {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    std::future<R> result = task->get_future();
    blocking_.post([task] { (*task)(); });
    return result;
  }

 private:
  // Declared first so it is destroyed last: tasks may still hand it work.
  ElasticPool blocking_;
  ElasticPool workers_;
};

// The one runtime of the process, created on first use.
[[nodiscard]] Runtime& runtime();

// Waits for a blocking job and answers what `done` makes of its value. A job
// that did not complete, or a `done` that throws, answers `failed_text` with
// describe_failure's text in its "{}".
template <typename T, typename Done>
[[nodiscard]] auto await_blocking(std::future<T>& job, std::string_view failed_text, Done done)
    -> decltype(done(job.get())) {
  try {
    return done(job.get());
  } catch (...) {
    return error(fill(failed_text, {describe_failure(std::current_exception())}));
  }
}

}  // namespace zuv::core
