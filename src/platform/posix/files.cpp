#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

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

namespace {

Result<std::string> read_at(int folder, const char* name, const ReadRule& rule) {
  // Non-blocking, so opening a FIFO does not wait for a writer; the flag does
  // not change how a regular file reads.
  const int no_follow = rule.own_file_only ? O_NOFOLLOW : 0;
  Fd fd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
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

Status write_at(int folder, const char* name, std::string_view bytes) {
  // Opened without truncating, so a file that turns out to be someone else's
  // (a second name of it) is refused before it loses a byte. What the
  // program writes is its user's alone.
  Fd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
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

EntryType entry_at(int folder, const char* name) {
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::kMissing;
  if (S_ISLNK(info.st_mode)) return EntryType::kLink;
  if (S_ISREG(info.st_mode)) return EntryType::kFile;
  if (S_ISDIR(info.st_mode)) return EntryType::kFolder;
  return EntryType::kOther;
}

Status remove_at(int folder, const char* name) {
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return error(errno_text(errno));
  return {};
}

Status rename_no_replace_at(int folder_from, const char* from, int folder_to, const char* to) {
  if (::renameat2(folder_from, from, folder_to, to, RENAME_NOREPLACE) != 0) {
    return error(errno_text(errno));
  }
  return {};
}

Result<Fd> lock_at(int folder, const char* name) {
  Fd fd(::openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return error(errno_text(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return error(errno_text(errno));
  }
  return fd;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, const ReadRule& rule) {
  return read_at(AT_FDCWD, path.c_str(), rule);
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_at(AT_FDCWD, path.c_str(), bytes);
}

EntryType entry_type(const std::filesystem::path& path) { return entry_at(AT_FDCWD, path.c_str()); }

Status remove_file(const std::filesystem::path& path) { return remove_at(AT_FDCWD, path.c_str()); }

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

bool names_a_device(std::string_view /*file_name*/) { return false; }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  auto fd = lock_at(AT_FDCWD, lock_path.c_str());
  if (!fd) return unexpected(fd.error());
  return FileLock(NativeHandle(std::move(*fd)));
}

// Closing the descriptor releases the lock.
FileLock::~FileLock() = default;

namespace {

// Why a name of `folder` that did not open as a folder is refused.
std::string not_a_folder_text(int folder, const char* name, const std::filesystem::path& path,
                              int code) {
  switch (entry_at(folder, name)) {
    case EntryType::kLink:
      return path_to_utf8(path) + " is a link";
    case EntryType::kFile:
    case EntryType::kOther:
      return path_to_utf8(path) + " is not a folder";
    case EntryType::kFolder:
    case EntryType::kMissing:
      break;
  }
  return errno_text(code);
}

// A folder this user owns is made theirs alone; another's is left as it is.
void make_folder_private(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700) {
    (void)::fchmod(fd, 0700);
  }
}

}  // namespace

Result<OwnFolder> OwnFolder::open(const std::filesystem::path& known,
                                  const std::vector<std::filesystem::path>& below, bool create,
                                  FolderAccess /*access*/) {
  if (create) {
    if (auto made = create_folders(known); !made) return unexpected(made.error());
  }
  Fd current(::open(known.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return error(errno_text(errno));
  std::filesystem::path path = known;
  for (const std::filesystem::path& name : below) {
    path /= name;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), name.c_str(), flags);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return error(errno_text(errno));
      }
      next = ::openat(current.get(), name.c_str(), flags);
    }
    if (next < 0) return error(not_a_folder_text(current.get(), name.c_str(), path, errno));
    Fd opened(next);
    if (detail::named_a_link(path)) return error(path_to_utf8(path) + " is a link");
    make_folder_private(opened.get());
    std::swap(current, opened);
  }
  std::vector<NativeHandle> handles;
  handles.emplace_back(std::move(current));
  return OwnFolder(std::move(path), std::move(handles));
}

namespace {
int descriptor_of(const std::vector<NativeHandle>& handles) {
  return handles.empty() ? -1 : handles.back().get();
}
}  // namespace

Result<std::string> OwnFolder::read(const std::filesystem::path& name, const ReadRule& rule) const {
  return read_at(descriptor_of(handles_), name.c_str(), rule);
}

Status OwnFolder::write(const std::filesystem::path& name, std::string_view bytes) const {
  return write_at(descriptor_of(handles_), name.c_str(), bytes);
}

EntryType OwnFolder::entry(const std::filesystem::path& name) const {
  return entry_at(descriptor_of(handles_), name.c_str());
}

Status OwnFolder::remove(const std::filesystem::path& name) const {
  return remove_at(descriptor_of(handles_), name.c_str());
}

Status OwnFolder::rename_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const {
  const int fd = descriptor_of(handles_);
  return rename_no_replace_at(fd, from.c_str(), fd, to.c_str());
}

Status OwnFolder::replace(const std::filesystem::path& name, const std::filesystem::path& temporary,
                          std::string_view bytes) const {
  const int fd = descriptor_of(handles_);
  // A temporary that failed is of no use to anyone: it goes, unless what
  // stands there is not one this process could have written.
  auto drop_temporary = [&] {
    if (entry_at(fd, temporary.c_str()) == EntryType::kFile) (void)remove_at(fd, temporary.c_str());
  };
  if (auto written = write_at(fd, temporary.c_str(), bytes); !written) {
    // A name with a second link is someone else's file, never ours to remove.
    if (written.error() != kSeveralNames) drop_temporary();
    return written;
  }
  if (::renameat(fd, temporary.c_str(), fd, name.c_str()) != 0) {
    const int code = errno;
    drop_temporary();
    return error(errno_text(code));
  }
  return {};
}

Result<std::vector<std::filesystem::path>> OwnFolder::list() const {
  // A descriptor of its own, read from the start, for the listing to close.
  Fd fd(::openat(descriptor_of(handles_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return error(errno_text(errno));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return error(errno_text(errno));
  // The listing owns the descriptor from here.
  (void)fd.release();
  std::vector<std::filesystem::path> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(std::string(name));
  }
  const int code = errno;
  ::closedir(dir);
  if (code != 0) return error(errno_text(code));
  return names;
}

Result<FileLock> OwnFolder::lock(const std::filesystem::path& name) const {
  auto fd = lock_at(descriptor_of(handles_), name.c_str());
  if (!fd) return unexpected(fd.error());
  return FileLock(NativeHandle(std::move(*fd)));
}

void OwnFolder::make_files_private() const {
  auto names = list();
  if (!names) return;
  for (const std::filesystem::path& name : *names) {
    Fd fd(::openat(descriptor_of(handles_), name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) continue;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != 0600) {
      (void)::fchmod(fd.get(), 0600);
    }
  }
}

}  // namespace zuv::platform
