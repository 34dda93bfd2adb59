#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zuv::shell {

// Fans the lines of the event channels out to every open event stream of the
// loopback shell. A stream that closes drops what it had not written.
class EventHub {
 public:
  class Stream {
   public:
    // The next line to write, or nothing when `wait` passed without one (a
    // heartbeat is due) or the hub is shutting the stream.
    [[nodiscard]] std::optional<std::string> next(std::chrono::milliseconds wait);
    // The next line to write without waiting, or nothing.
    [[nodiscard]] std::optional<std::string> take();
    // Called on the publishing thread each time a line is queued, so a writer
    // that does not wait in next() learns of it; must not block.
    void on_queued(std::function<void()> wake);
    // The writer reports each line it has written (or that it gave up).
    void written();
    void close();

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::function<void()> wake_;
    std::uint64_t queued_ = 0;
    std::uint64_t done_ = 0;
    bool closed_ = false;
  };

  [[nodiscard]] std::shared_ptr<Stream> open();
  // Queues `line` (a JSON text; the newline is added) on every open stream and
  // waits until each has written it or closed, so events reach the page ahead
  // of the answer of the call that sent them.
  void publish(const std::string& line);
  [[nodiscard]] std::size_t open_streams();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Stream>> streams_;
};

// The event line of one message on a channel: {"channel":N,"message":<message>}.
[[nodiscard]] std::string event_line(std::uint64_t channel, const std::string& message_json);

}  // namespace zuv::shell
