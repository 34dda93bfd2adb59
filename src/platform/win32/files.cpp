#include <windows.h>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::string last_error() { return win32_error_text(::GetLastError()); }

// Checks what an open handle holds before anything is read from it or
// truncated: a file on disk that is no folder and, when the name was opened
// without following it, no reparse point; with `one_name` also one without
// another hard link.
Result<std::uint64_t> check_opened(HANDLE file, bool own_file_only) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (own_file_only && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return error(std::string(kNotARegularFile));
  }
  if (own_file_only && info.nNumberOfLinks > 1) return error(std::string(kSeveralNames));
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, const ReadRule& rule) {
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (rule.own_file_only ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return error(last_error());
  // A console, a pipe or another device is no file to read whole.
  auto size = check_opened(file.get(), rule.own_file_only);
  if (!size) return unexpected(size.error());
  if (rule.max_bytes && *size > *rule.max_bytes) return error(std::string(kFileTooLarge));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return error(last_error());
    if (got == 0) return bytes;
    // A file that grows while it is read is held to the same limit.
    if (rule.max_bytes && bytes.size() + got > *rule.max_bytes) {
      return error(std::string(kFileTooLarge));
    }
    bytes.append(buffer, got);
  }
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // The name itself is opened, never what a reparse point there leads to, and
  // without truncating: a file that turns out to be someone else's is refused
  // before it loses a byte.
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return error(last_error());
  if (auto checked = check_opened(file.get(), true); !checked) return unexpected(checked.error());
  if (!::SetEndOfFile(file.get())) return error(last_error());
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), bytes.data(), chunk, &wrote, nullptr) || wrote == 0) {
      return error(last_error());
    }
    bytes.remove_prefix(wrote);
  }
  return {};
}

EntryType entry_type(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryType::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::kFolder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::kOther;
  return EntryType::kFile;
}

Status remove_file(const std::filesystem::path& path) {
  if (!::DeleteFileW(path.c_str())) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return error(win32_error_text(code));
    }
  }
  return {};
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) return error(last_error());
  return {};
}

bool names_a_device(std::string_view file_name) { return is_windows_device_name(file_name); }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  HANDLE h =
      ::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error(last_error());
  OVERLAPPED whole{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    std::string why = last_error();
    ::CloseHandle(h);
    return error(why);
  }
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::~FileLock() {
  if (handle_ == kNone) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole{};
  ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(h);
}

}  // namespace zuv::platform
