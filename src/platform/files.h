#pragma once

// Whole files: read in one go, replaced in one step. The only place where a
// failing file operation becomes text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::platform {

// The file's bytes. Only a regular file is read: a folder, a device, a FIFO
// or a socket (also through a symbolic link) fails with "not a regular file"
// without blocking. Fails with the system's text when the file cannot be
// opened or read (missing, no permission); never throws.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file and writes all of `bytes`; answers the
// system's text of the failing step.
[[nodiscard]] Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder with every missing parent; answers the system's text.
[[nodiscard]] Status create_folders(const std::filesystem::path& folder);

// Replaces `path` by `bytes` in one rename: the bytes go to `temporary`
// first, which is then renamed over the file, so a reader sees the old file
// or the new one, never a part. On failure answers the system's text and the
// file keeps its old content (a temporary file that could not be renamed
// stays behind).
[[nodiscard]] Status replace_file(const std::filesystem::path& path,
                                  const std::filesystem::path& temporary, std::string_view bytes);

// Whether Windows takes `file_name` for a device rather than a file: CON, PRN,
// AUX, NUL, COM0..COM9 and LPT0..LPT9 (also with a superscript 1, 2 or 3 as the
// digit), in any letter case, alone or before a first ".", ignoring the spaces
// and dots that end the part before the extension. The same rule on both
// builds.
[[nodiscard]] bool is_windows_device_name(std::string_view file_name);

// Whether this system would open a device for `file_name` in a folder:
// is_windows_device_name on Windows, never on POSIX.
[[nodiscard]] bool names_a_device(std::string_view file_name);

// An exclusive lock on a lock file, held for the lifetime of this object and
// honoured by every process that takes the same lock (flock on POSIX,
// LockFileEx on Windows). The lock file is created when missing and left in
// place.
class FileLock {
 public:
  // Blocks until the lock is held; fails with the system's text.
  [[nodiscard]] static Result<FileLock> acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace zuv::platform
