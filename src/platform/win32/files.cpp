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

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return error(last_error());
  // A console, a pipe or another device is no file to read whole.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return error("not a regular file");
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return error(last_error());
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return error(last_error());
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

bool names_a_device(std::string_view file_name) { return is_windows_device_name(file_name); }

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path) {
  HANDLE h = ::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
