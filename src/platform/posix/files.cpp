#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/errno_text.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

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

// Checks what an open descriptor holds before anything is read from it or
// truncated: a regular file, and with `one_name` one without another hard link.
Status check_opened(int fd, bool one_name, struct stat& info) {
  if (::fstat(fd, &info) != 0) return error(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return error(std::string(kNotARegularFile));
  if (one_name && info.st_nlink > 1) return error(std::string(kSeveralNames));
  return {};
}

// The text of a failed open: a link at a name opened with O_NOFOLLOW is
// refused like any other entry that is not a plain file.
std::string open_error_text(int code, bool no_follow) {
  if (no_follow && code == ELOOP) return std::string(kNotARegularFile);
  return errno_text(code);
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, const ReadRule& rule) {
  // Non-blocking, so opening a FIFO does not wait for a writer; the flag does
  // not change how a regular file reads.
  const int no_follow = rule.own_file_only ? O_NOFOLLOW : 0;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
  if (fd.get() < 0) return error(open_error_text(errno, rule.own_file_only));
  struct stat info {};
  if (auto checked = check_opened(fd.get(), rule.own_file_only, info); !checked) {
    return unexpected(checked.error());
  }
  if (rule.max_bytes && static_cast<std::uint64_t>(info.st_size) > *rule.max_bytes) {
    return error(std::string(kFileTooLarge));
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return error(errno_text(errno));
    }
    if (got == 0) return bytes;
    // A file that grows while it is read is held to the same limit.
    if (rule.max_bytes && bytes.size() + static_cast<std::size_t>(got) > *rule.max_bytes) {
      return error(std::string(kFileTooLarge));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // Opened without truncating, so a file that turns out to be someone else's
  // (a second name of it) is refused before it loses a byte.
  Descriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) return error(open_error_text(errno, true));
  struct stat info {};
  if (auto checked = check_opened(fd.get(), true, info); !checked) return checked;
  if (::ftruncate(fd.get(), 0) != 0) return error(errno_text(errno));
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

EntryType entry_type(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return EntryType::kMissing;
  if (S_ISLNK(info.st_mode)) return EntryType::kLink;
  if (S_ISREG(info.st_mode)) return EntryType::kFile;
  if (S_ISDIR(info.st_mode)) return EntryType::kFolder;
  return EntryType::kOther;
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error(errno_text(errno));
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return error(errno_text(errno));
  }
  return {};
}

bool names_a_device(std::string_view /*file_name*/) { return false; }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
