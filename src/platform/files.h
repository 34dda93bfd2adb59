#pragma once

// Whole files: read in one go, replaced in one step. The only place where a
// failing file operation becomes text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::platform {

// What the file operations answer for an entry they refuse to read or write.
inline constexpr std::string_view kNotARegularFile = "not a regular file";
inline constexpr std::string_view kSeveralNames = "the file has more than one name";
inline constexpr std::string_view kFileTooLarge = "file too large";

// The system's description of bytes that are not valid text (EILSEQ).
[[nodiscard]] std::string not_text_error();

// How a whole file is read.
struct ReadRule {
  // Refuse what the program's own writes refuse (see write_whole_file): a
  // link at the name, or a file with another hard link, answers
  // kNotARegularFile or kSeveralNames.
  bool own_file_only = false;
  // A file larger than this answers kFileTooLarge before a byte is read.
  std::optional<std::uint64_t> max_bytes;
};

// The file's bytes. Only a regular file is read: a folder, a device, a FIFO
// or a socket (also through a symbolic link) fails with kNotARegularFile
// without blocking. Fails with the system's text when the file cannot be
// opened or read (missing, no permission); never throws.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path,
                                                  const ReadRule& rule = {});

// Creates the file or replaces what it holds by all of `bytes`. The name is
// never followed: a symbolic link or another reparse point there answers
// kNotARegularFile, so does a folder, a device or a FIFO, and a file with a
// second hard link answers kSeveralNames, each before anything is truncated
// (an elevated program must not write through a name another program
// planted). Otherwise answers the system's text of the failing step.
[[nodiscard]] Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// What stands at a name.
enum class EntryType { kMissing, kFile, kFolder, kLink, kOther };

// The entry at `path` itself, a link not followed (a reparse point on
// Windows is a link). kMissing also when its metadata cannot be read.
[[nodiscard]] EntryType entry_type(const std::filesystem::path& path);

// What `path` leads to, links followed; kMissing also when it cannot be told.
[[nodiscard]] EntryType target_type(const std::filesystem::path& path);

// The names of the entries of a folder, in no particular order; the system's
// text when the folder cannot be listed.
[[nodiscard]] Result<std::vector<std::filesystem::path>> list_folder(
    const std::filesystem::path& folder);

// Removes the entry at `path` when it is not a folder (a link is removed, not
// its target). A missing entry counts as removed; answers the system's text.
[[nodiscard]] Status remove_file(const std::filesystem::path& path);

// Renames `from` to `to` unless something already stands at `to`; answers
// the system's text (also when `to` exists).
[[nodiscard]] Status rename_no_replace(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Creates the folder with every missing parent; answers the system's text.
[[nodiscard]] Status create_folders(const std::filesystem::path& folder);

// Replaces `path` by `bytes` in one rename: the bytes go to `temporary`
// first, which is then renamed over the file, so a reader sees the old file
// or the new one, never a part. On failure answers the system's text and the
// file keeps its old content; the temporary file is removed again.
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

// The access the last folder of an OwnFolder is kept to. On POSIX every
// folder of the program's own is its user's alone (0700) whatever is asked.
enum class FolderAccess {
  kInherited,           // what the folder above passes on
  kOwnUserOnly,         // Windows: the process's user alone, nothing inherited
  kAdministratorsOnly,  // Windows: SYSTEM and the administrators alone (owner
                        // the administrators), nothing inherited
};

class FileLock;

// The system's own owner of one open handle: the Fd of platform/posix/fd.h,
// the Handle of platform/win32/handle.h, each of which defines it. The two
// classes below hold their handles by it, so their moves and ends are its.
class NativeHandle;

namespace detail {
// Whether the replaceable rules' folder_link names `folder` (a stand-in for a
// junction where the system cannot make one; it can only make OwnFolder
// refuse more).
[[nodiscard]] bool named_a_link(const std::filesystem::path& folder);
}  // namespace detail

// A folder of the program's own, held open from the system's known folder
// down, so that nothing done inside it can be led elsewhere by a link or a
// folder swapped in meanwhile (the program runs elevated in folders the user
// can change). On POSIX each folder is opened relative to the one before
// with O_DIRECTORY | O_NOFOLLOW and everything inside is done relative to the
// last one's descriptor (the *at calls). On Windows each is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and its attributes checked, and every handle
// of the chain stays open, shared for reading and writing but not for
// deletion, so no folder of it can be renamed, removed or replaced by a
// junction while this object lives; the names inside are then used whole.
class OwnFolder {
 public:
  // Opens `known` (the system's folder: followed, created when missing with
  // `create`), then each name of `below` inside the one before without
  // following it. A link or reparse point answers "{path} is a link",
  // anything else that is not a folder "{path} is not a folder", and nothing
  // is made or changed through either. With `create` a missing folder is
  // made (0700 on POSIX; on Windows with the access list `access` names);
  // without it a missing one answers the system's text. The last folder is
  // given `access` also when it exists (Windows), and on POSIX every folder
  // of `below` this user owns is made 0700.
  [[nodiscard]] static Result<OwnFolder> open(const std::filesystem::path& known,
                                              const std::vector<std::filesystem::path>& below,
                                              bool create,
                                              FolderAccess access = FolderAccess::kInherited);

  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&& other) noexcept;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder();

  // The folder's path, for what must name it to another program.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // read_whole_file, write_whole_file, entry_type, remove_file,
  // rename_no_replace, replace_file, list_folder and FileLock::acquire for
  // names of this folder (one name each, no separators).
  [[nodiscard]] Result<std::string> read(const std::filesystem::path& name,
                                         const ReadRule& rule = {}) const;
  [[nodiscard]] Status write(const std::filesystem::path& name, std::string_view bytes) const;
  [[nodiscard]] EntryType entry(const std::filesystem::path& name) const;
  [[nodiscard]] Status remove(const std::filesystem::path& name) const;
  [[nodiscard]] Status rename_no_replace(const std::filesystem::path& from,
                                         const std::filesystem::path& to) const;
  [[nodiscard]] Status replace(const std::filesystem::path& name,
                               const std::filesystem::path& temporary,
                               std::string_view bytes) const;
  [[nodiscard]] Result<std::vector<std::filesystem::path>> list() const;
  [[nodiscard]] Result<FileLock> lock(const std::filesystem::path& name) const;

  // Makes every regular file of the folder that this user owns readable and
  // writable by this user alone (0600), without following a link. Nothing on
  // Windows, where the folder's access list is inherited.
  void make_files_private() const;

 private:
  OwnFolder(std::filesystem::path path, std::vector<NativeHandle> handles) noexcept;
  void close_all() noexcept;

  std::filesystem::path path_;
  // POSIX: the last folder's descriptor; Windows: the handle of each folder
  // of the chain, the known folder first.
  std::vector<NativeHandle> handles_;
};

// An exclusive lock on a lock file, held for the lifetime of this object and
// honoured by every process that takes the same lock (flock on POSIX,
// LockFileEx on Windows). The lock file is created when missing and left in
// place.
class FileLock {
  friend class OwnFolder;

 public:
  // Blocks until the lock is held; fails with the system's text.
  [[nodiscard]] static Result<FileLock> acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(NativeHandle handle);
  // The locked file; none once moved from.
  std::unique_ptr<NativeHandle> handle_;
};

}  // namespace zuv::platform
