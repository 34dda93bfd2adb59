#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace zuv::platform {
namespace {

constexpr std::string_view kNotARegularFile = "not a regular file";

std::string errno_text(int code) { return std::strerror(code != 0 ? code : EIO); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, answering the error close reports (a late write error).
  [[nodiscard]] int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Non-blocking, so opening a FIFO does not wait for a writer; the flag does
  // not change how a regular file reads.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return error(errno_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return error(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return error(std::string(kNotARegularFile));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return error(errno_text(errno));
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return error(errno_text(errno));
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd.get(), bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return error(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (fd.close() != 0) return error(errno_text(errno));
  return {};
}

bool names_a_device(std::string_view /*file_name*/) { return false; }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return error(errno_text(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int code = errno;
      ::close(fd);
      return error(errno_text(code));
    }
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

}  // namespace zuv::platform
