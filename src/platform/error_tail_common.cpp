#include "platform/error_tail.h"

namespace zuv::platform::detail {

void ErrorTail::append(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.append(bytes);
  // Trimmed now and then rather than at every write.
  if (text_.size() > 2 * kKeptBytes) text_.erase(0, text_.size() - kKeptBytes);
}

void ErrorTail::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  closed_cv_.notify_all();
}

std::string ErrorTail::last_lines(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_cv_.wait_for(lock, limit, [this] { return closed_; });
  std::string text = text_;
  if (text.size() > kKeptBytes) {
    text.erase(0, text.size() - kKeptBytes);
    // Whole lines only.
    if (const auto line = text.find('\n'); line != std::string::npos) text.erase(0, line + 1);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace zuv::platform::detail
