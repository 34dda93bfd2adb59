#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <utility>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/win32/access_lists.h"
#include "platform/win32/handle.h"
#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

std::string last_error() { return win32_error_text(::GetLastError()); }

std::string narrow_path(const std::filesystem::path& path) { return narrow(path.native()); }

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
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, flags, nullptr));
  if (!file) return error(last_error());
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
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return error(last_error());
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
  Handle file(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (!file) return error(last_error());
  OVERLAPPED whole{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return error(last_error());
  }
  return FileLock(NativeHandle(std::move(file)));
}

// Unlocked before the handle closes, so the lock is free at once.
FileLock::~FileLock() {
  if (!handle_) return;
  OVERLAPPED whole{};
  ::UnlockFileEx(handle_->get(), 0, MAXDWORD, MAXDWORD, &whole);
}

namespace {

// The access list `access` names as a security descriptor string; empty for
// one that is inherited, or when this process's user cannot be told.
std::wstring access_list(FolderAccess access) {
  switch (access) {
    case FolderAccess::kInherited:
      return {};
    case FolderAccess::kAdministratorsOnly:
      return kAdministratorsOnlySddl;
    case FolderAccess::kOwnUserOnly: {
      // Full access for the token's own user, never an account the
      // environment names; nothing inherited from above.
      const auto sid = current_user_sid();
      if (!sid) return {};
      return L"D:P(A;OICI;FA;;;" + widen(*sid) + L")";
    }
  }
  return {};
}

// Shared for reading and writing, never for deletion: while the handle is
// open the folder cannot be renamed or removed, so its name keeps leading to
// it.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderRights =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

Handle open_folder_handle(const std::filesystem::path& path, DWORD rights, bool follow) {
  return Handle(::CreateFileW(
      path.c_str(), rights, kFolderShare, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

}  // namespace

Result<OwnFolder> OwnFolder::open(const std::filesystem::path& known,
                                  const std::vector<std::filesystem::path>& below, bool create,
                                  FolderAccess access) {
  if (create) {
    if (auto made = create_folders(known); !made) return unexpected(made.error());
  }
  OwnFolder held(known, {});
  // Each handle is held by the chain once it is open, so a failure below
  // closes the ones above.
  const auto keep = [&](Handle handle) {
    held.handles_.emplace_back(std::move(handle));
    return held.handles_.back().get();
  };
  Handle first = open_folder_handle(known, kFolderRights, true);
  if (!first) return error(last_error());
  keep(std::move(first));
  const SecurityDescriptor sd(access_list(access));
  for (std::size_t i = 0; i < below.size(); ++i) {
    held.path_ /= below[i];
    const bool last = i + 1 == below.size();
    const bool narrow = last && sd.ok();
    const DWORD rights =
        kFolderRights | (narrow ? READ_CONTROL | WRITE_DAC | WRITE_OWNER : DWORD{0});
    Handle opened = open_folder_handle(held.path_, rights, false);
    if (!opened && create &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
      // Made with its access list from the start, so it is never open to
      // anyone else for a moment.
      SECURITY_ATTRIBUTES attributes{sizeof(attributes), narrow ? sd.get() : nullptr, FALSE};
      if (!::CreateDirectoryW(held.path_.c_str(), &attributes) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return error(last_error());
      }
      opened = open_folder_handle(held.path_, rights, false);
    }
    if (!opened) return error(last_error());
    const HANDLE handle = keep(std::move(opened));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return error(last_error());
    const std::string shown = narrow_path(held.path_);
    // Looked at through the handle, which now holds the entry in place, and
    // by its name too: Wine opens what a Unix link leads to, but names it a
    // reparse point when asked by name.
    const DWORD by_name = ::GetFileAttributesW(held.path_.c_str());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (by_name != INVALID_FILE_ATTRIBUTES && (by_name & FILE_ATTRIBUTE_REPARSE_POINT) != 0) ||
        detail::named_a_link(held.path_)) {
      return error(shown + " is a link");
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return error(shown + " is not a folder");
    }
    // An existing folder, made earlier or by someone else, gets the list too.
    if (narrow) {
      if (auto set = set_folder_access(handle, sd); !set) return unexpected(set.error());
    }
  }
  return held;
}

// The chain is held open and cannot change: the names inside it are used whole.
Result<std::string> OwnFolder::read(const std::filesystem::path& name, const ReadRule& rule) const {
  return read_whole_file(path_ / name, rule);
}

Status OwnFolder::write(const std::filesystem::path& name, std::string_view bytes) const {
  return write_whole_file(path_ / name, bytes);
}

EntryType OwnFolder::entry(const std::filesystem::path& name) const {
  return entry_type(path_ / name);
}

Status OwnFolder::remove(const std::filesystem::path& name) const {
  return remove_file(path_ / name);
}

Status OwnFolder::rename_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const {
  return platform::rename_no_replace(path_ / from, path_ / to);
}

Status OwnFolder::replace(const std::filesystem::path& name, const std::filesystem::path& temporary,
                          std::string_view bytes) const {
  return replace_file(path_ / name, path_ / temporary, bytes);
}

Result<std::vector<std::filesystem::path>> OwnFolder::list() const { return list_folder(path_); }

Result<FileLock> OwnFolder::lock(const std::filesystem::path& name) const {
  return FileLock::acquire(path_ / name);
}

void OwnFolder::make_files_private() const {}

Status set_folder_access(HANDLE folder, const SecurityDescriptor& sd) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  if (!::GetSecurityDescriptorOwner(sd.get(), &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted)) {
    return error(last_error());
  }
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (owner != nullptr) what |= OWNER_SECURITY_INFORMATION;
  const DWORD code = ::SetSecurityInfo(folder, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
  if (code != ERROR_SUCCESS) return error(win32_error_text(code));
  return {};
}

}  // namespace zuv::platform
