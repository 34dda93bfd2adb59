#pragma once

// The tail of a child's error stream: filled by a thread of its own while
// the stream is open, read once the child has gone. Shared by both builds'
// browser pipes; not part of the platform's interface.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace zuv::platform::detail {

class ErrorTail {
 public:
  // How much of the stream is kept.
  static constexpr std::size_t kKeptBytes = 4096;

  // Adds what the child wrote; only the newest bytes are kept.
  void append(std::string_view bytes);
  // The stream has closed: nothing more will come.
  void close();
  // The last whole lines kept (at most kKeptBytes, no line end at the end),
  // once the stream has closed or after `limit`.
  [[nodiscard]] std::string last_lines(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable closed_cv_;
  std::string text_;
  bool closed_ = false;
};

}  // namespace zuv::platform::detail
