#pragma once

#include <unistd.h>

#include <utility>

namespace zuv::platform {

// The one owner of a POSIX file descriptor: closes it when it goes, and
// moves, never copies. A negative number (what a failed open answers) is
// held as none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd < 0 ? -1 : fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd < 0 ? -1 : fd;
  }
  // Closes now, answering what close reports (a late write error is one).
  [[nodiscard]] int close() { return ::close(release()); }

 private:
  int fd_ = -1;
};

// What the classes of platform/files.h, which cannot name the system, hold a
// descriptor by: an Fd.
class NativeHandle final : public Fd {
 public:
  explicit NativeHandle(Fd fd) noexcept : Fd(std::move(fd)) {}
};

}  // namespace zuv::platform
