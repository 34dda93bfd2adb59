/*
 * Writes an update installer on Windows into a folder only administrators may change, then keeps
 * it open so it cannot change before it runs. write_held_installer makes or takes the folder with
 * the administrators-only descriptor, replaces whatever is at the name with a new file, writes and
 * flushes it, closes it, reopens it shared for reading only, checks it is a single plain file and
 * compares its bytes. The returned HeldInstaller owns that handle, so the file stays locked only
 * while it lives.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/update_files.h"
#include "platform/win32/access_lists.h"
#include "platform/win32/handle.h"
#include "platform/win32/security_descriptor.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

std::string last_error() { return win32_error_text(::GetLastError()); }

std::string utf8(const std::filesystem::path& path) { return narrow(path.native()); }

// Whether anything at `path` is a reparse point, looked at without following it.
bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Gives an existing folder the administrators-only owner and access list,
// after making sure it is a folder and not a reparse point.
Status take_folder(const std::filesystem::path& folder, const SecurityDescriptor& sd) {
  // Opens the folder itself, not a link's target, with the rights set_folder_access needs: reading
  // the descriptor and changing the access list and the owner.
  Handle dir(::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
  if (!dir) return error(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(dir.get(), &info)) return error(last_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return error(utf8(folder) + " is a reparse point");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return error(utf8(folder) + " is not a folder");
  }
  return set_folder_access(dir.get(), sd);
}

Status write_all(HANDLE file, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // Writes in parts of at most 1 << 20 bytes so each count fits a DWORD.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
    DWORD done = 0;
    if (!::WriteFile(file, bytes.data() + written, part, &done, nullptr))
      return error(last_error());
    // A write that succeeds with zero bytes would loop forever, so it becomes a write fault.
    if (done == 0) return error(win32_error_text(ERROR_WRITE_FAULT));
    written += done;
  }
  // Flushed so the bytes reach the disk before the file is closed and read back.
  if (!::FlushFileBuffers(file)) return error(last_error());
  return {};
}

// Whether the held file holds exactly `bytes`: what starts is what was verified.
Status same_bytes(HANDLE file, std::string_view bytes) {
  // Reads from the handle's current position, which is the start for the handle
  // write_held_installer has just opened.
  std::string part(1u << 20, '\0');
  std::size_t read = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, part.data(), static_cast<DWORD>(part.size()), &got, nullptr)) {
      return error(last_error());
    }
    if (got == 0) break;
    // A file longer than bytes fails here as soon as it passes their end; a shorter one fails
    // after the loop.
    if (read + got > bytes.size() || bytes.compare(read, got, part.data(), got) != 0) {
      return error("the written installer differs from the verified package");
    }
    read += got;
  }
  if (read != bytes.size()) return error("the written installer differs from the verified package");
  return {};
}

class HeldInstaller final : public HeldFile {
 public:
  HeldInstaller(std::filesystem::path path, Handle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  [[nodiscard]] const std::filesystem::path& path() const override { return path_; }

 private:
  std::filesystem::path path_;
  // Holding the handle keeps the read-only sharing in force for as long as this object lives.
  Handle handle_;
};

}  // namespace

UpdateKind update_kind() { return UpdateKind::kInstaller; }

std::string_view release_target() { return "windows-x86_64"; }

tl::expected<void, ReplaceFailure> replace_executable(const std::filesystem::path&,
                                                      std::string_view) {
  // Always fails: on this system an update goes through the installer, and the failure is reported
  // at the write step.
  return tl::unexpected(
      ReplaceFailure{ReplaceStep::kWrite, "this system installs an update with its installer"});
}

Result<std::unique_ptr<HeldFile>> write_held_installer(const std::filesystem::path& folder,
                                                       std::string_view name,
                                                       std::string_view bytes) {
  const std::filesystem::path parent = folder.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return error(ec.message());
  // Checked after creation, so whatever stands at the path, made by this call or already there, is
  // refused if it is a link.
  if (is_reparse_point(parent)) return error(utf8(parent) + " is a reparse point");

  const SecurityDescriptor sd(kAdministratorsOnlySddl);
  if (!sd.ok()) return error(last_error());
  // A folder made here starts with the administrators-only descriptor.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), sd.get(), FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &attributes)) {
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return error(last_error());
    // Made earlier, or by somebody else: either way it gets the access list.
    if (Status taken = take_folder(folder, sd); !taken) return tl::unexpected(taken.error());
  }
  if (is_reparse_point(folder)) return error(utf8(folder) + " is a reparse point");

  const std::filesystem::path file = folder / widen(std::string(name));
  // Whatever stands at the name (an earlier installer, a link) goes: the
  // installer is always a new file.
  if (!::DeleteFileW(file.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return error(last_error());
  }
  {
    // Share mode 0 keeps every other open out while the bytes are written; CREATE_NEW fails if
    // something reappeared at the name after the delete.
    Handle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out) return error(last_error());
    if (Status written = write_all(out.get(), bytes); !written) {
      // The handle is closed first: with no sharing allowed, the delete would fail while it is
      // open.
      out.reset();
      ::DeleteFileW(file.c_str());
      return tl::unexpected(written.error());
    }
  }
  // Held for reading only and shared for reading only: the installer can
  // start from it, nobody can write, rename or delete it meanwhile.
  Handle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // The writing handle was closed at the end of the block above; with its share mode 0 still in
  // force this open would fail.
  if (!held) return error(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(held.get(), &info)) return error(last_error());
  // Checked through the held handle, so these attributes belong to the very file that is verified
  // and kept.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    return error(utf8(file) + " is not a plain file");
  }
  if (Status same = same_bytes(held.get(), bytes); !same) return tl::unexpected(same.error());
  return std::unique_ptr<HeldFile>(std::make_unique<HeldInstaller>(file, std::move(held)));
}

}  // namespace zuv::platform
