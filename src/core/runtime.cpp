/*
 * Runs jobs on elastic thread pools and turns a failed blocking job into text. post queues a job
 * under one mutex and either wakes an idle worker or starts a detached thread. Workers drain the
 * queue, wait idle for a while, then exit, and the destructor waits until the thread count reaches
 * zero. runtime() hands out one process-wide Runtime with a 512-thread blocking pool and a
 * 64-thread worker pool.
 */
#include "core/runtime.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zuv::core {
namespace {
constexpr auto kIdleLinger = std::chrono::seconds(10);
}  // namespace

ElasticPool::ElasticPool(std::size_t max_threads) : max_threads_(max_threads) {}

ElasticPool::~ElasticPool() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  // Workers drain the queue before they look at stopping_, and the last one to leave signals
  // all_gone_.
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(job));
  // A thread starts only when queued jobs outnumber idle workers. With one idle worker and one
  // job, the worker is woken; with a second job, a new thread starts.
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { run_worker(); }).detach();
  } catch (...) {
    // No new thread: the job waits for a busy one.
    --threads_;
    work_ready_.notify_one();
  }
}

void ElasticPool::run_worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woke =
        work_ready_.wait_for(lock, kIdleLinger, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    // A wait that times out with no work and no stop ends the thread after kIdleLinger idle.
    if (!woke) break;
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

std::string describe_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error& e) {
    return std::string("task was cancelled: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("task failed: ") + e.what();
  } catch (...) {
    return "task failed";
  }
}

Runtime::Runtime() : blocking_(512), workers_(64) {}

Runtime& runtime() {
  // Never destroyed: detached tasks may outlive main().
  static Runtime* instance = new Runtime();
  return *instance;
}

}  // namespace zuv::core
