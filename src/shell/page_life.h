#pragma once

// When the program whose window is a separate browser should end. Such a
// browser may hand its window to another process of its own (and relaunches
// itself without administrator rights when started elevated), so the
// browser process says nothing: the page itself does, by holding its event
// stream open for as long as it lives.

#include <chrono>

namespace zuv::shell {

class PageLife {
 public:
  using Clock = std::chrono::steady_clock;

  // `first_page` is how long the page may take to arrive at all; `grace` how
  // long it may be gone (a reload, a stream opened anew) before it counts as
  // closed.
  PageLife(Clock::time_point start, Clock::duration first_page, Clock::duration grace)
      : start_(start), first_page_(first_page), grace_(grace) {}

  // Called now and then with whether a page holds an event stream; true once
  // the program should end.
  [[nodiscard]] bool over(bool page_present, Clock::time_point now) {
    if (page_present) {
      seen_ = true;
      last_seen_ = now;
      return false;
    }
    if (!seen_) return now - start_ >= first_page_;
    return now - last_seen_ >= grace_;
  }

 private:
  Clock::time_point start_;
  Clock::duration first_page_;
  Clock::duration grace_;
  bool seen_ = false;
  Clock::time_point last_seen_{};
};

}  // namespace zuv::shell
