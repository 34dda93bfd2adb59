/*
 * Hands each published line to every open stream, then holds the publisher until each of those
 * streams has reported the line written or has closed. Streams are held as weak references and
 * pruned when a new one opens. Each stream keeps its queue, counters and closed flag under its own
 * mutex, which publish takes inside the hub's mutex. A writer takes lines with next() or take()
 * and must call written() once per line, or publish blocks until close().
 */
#include "shell/bridge/event_hub.h"

#include <algorithm>

namespace zuv::shell {

std::optional<std::string> EventHub::Stream::next(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With the predicate, spurious wakeups are ignored, and a line queued right at the deadline is
  // still returned.
  changed_.wait_for(lock, wait, [this] { return closed_ || !lines_.empty(); });
  if (closed_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<std::string> EventHub::Stream::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

void EventHub::Stream::on_queued(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void EventHub::Stream::written() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
  }
  changed_.notify_all();
}

void EventHub::Stream::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    lines_.clear();
    wake_ = nullptr;
  }
  changed_.notify_all();
}

std::shared_ptr<EventHub::Stream> EventHub::open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard<std::mutex> lock(mutex_);
  // Expired entries are removed only here, when a stream opens.
  std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
  streams_.push_back(stream);
  return stream;
}

std::size_t EventHub::open_streams() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [](auto& w) {
    auto s = w.lock();
    if (!s) return false;
    std::lock_guard<std::mutex> inner(s->mutex_);
    return !s->closed_;
  }));
}

void EventHub::publish(const std::string& line) {
  std::vector<std::pair<std::shared_ptr<Stream>, std::uint64_t>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& weak : streams_) {
      auto s = weak.lock();
      if (!s) continue;
      std::lock_guard<std::mutex> inner(s->mutex_);
      if (s->closed_) continue;
      s->lines_.push_back(line + "\n");
      // Marks count per stream: with three lines queued earlier, this line's mark is 4, so the
      // wait below ends after the fourth written() call.
      targets.emplace_back(s, ++s->queued_);
      s->changed_.notify_all();
      // wake_ runs while both mutexes are held, which is why it must not block.
      if (s->wake_) s->wake_();
    }
  }
  for (auto& [stream, mark] : targets) {
    std::unique_lock<std::mutex> lock(stream->mutex_);
    Stream& s = *stream;
    // The hub's mutex is already released here, so opening streams and other publishes are not
    // held up while this one waits.
    s.changed_.wait(lock, [&s, until = mark] { return s.closed_ || s.done_ >= until; });
  }
}

std::string event_line(std::uint64_t channel, const std::string& message_json) {
  // message_json is inserted unchanged, so it must already be valid JSON.
  return "{\"channel\":" + std::to_string(channel) + ",\"message\":" + message_json + "}";
}

}  // namespace zuv::shell
