/*
 * Answers system questions on Windows and provides the scratch file. open_scratch_file creates
 * only a new name; if the name is taken, it deletes it only when is_plain_single_file finds a lone
 * plain file, then tries once more. The Win32ScratchFile it returns owns both the handle and the
 * path, so reads and writes go through the handle and remove goes by name.
 */
#include "platform/system_info.h"

// clang-format off
#include <windows.h>
#include <powrprof.h>
// clang-format on

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

// Copies the GUID part by part into the platform-neutral form that guid_text formats.
GuidFields fields_of(const GUID& g) {
  GuidFields fields;
  fields.data1 = static_cast<std::uint32_t>(g.Data1);
  fields.data2 = g.Data2;
  fields.data3 = g.Data3;
  for (std::size_t i = 0; i < fields.data4.size(); ++i) fields.data4[i] = g.Data4[i];
  return fields;
}

class Win32ScratchFile final : public ScratchFile {
 public:
  Win32ScratchFile(Handle handle, std::wstring path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  bool write_all(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      // Each call is capped at 0x40000000 bytes so the count fits a DWORD; short writes are
      // continued, and a zero-byte write fails so the loop cannot spin.
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD wrote = 0;
      if (!WriteFile(handle_.get(), bytes, chunk, &wrote, nullptr) || wrote == 0) return false;
      bytes += wrote;
      size -= wrote;
    }
    return true;
  }

  bool seek(std::uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_.get(), distance, nullptr, FILE_BEGIN) != 0;
  }

  bool read_exact(void* data, std::size_t size) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD got = 0;
      // A zero-byte read means the file ended before size bytes were read, so it fails instead of
      // looping forever.
      if (!ReadFile(handle_.get(), bytes, chunk, &got, nullptr) || got == 0) return false;
      bytes += got;
      size -= got;
    }
    return true;
  }

  // Deletes by the stored path and ignores the result; the handle was opened sharing delete, so
  // the name may be removed while it is still open.
  void remove() override { DeleteFileW(path_.c_str()); }

 private:
  Handle handle_;
  std::wstring path_;
};

// Whether `path` is a plain file with no other name, as an interrupted run
// leaves it: not a folder, a reparse point, a device or a second name of
// someone's file.
bool is_plain_single_file(const std::wstring& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and backup semantics
  // lets a folder open so it can be refused below.
  const Handle handle(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  constexpr DWORD kNotPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  BY_HANDLE_FILE_INFORMATION info{};
  // A file that also has a second hard link reports nNumberOfLinks above 1 and is refused.
  return GetFileType(handle.get()) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle.get(), &info) != 0 &&
         (info.dwFileAttributes & kNotPlain) == 0 && info.nNumberOfLinks == 1;
}

}  // namespace

std::uint64_t logical_processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Never returns 0: a zero count is reported as 1.
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::optional<std::string> active_power_scheme_guid(const ToolRunner& /*run*/) {
  GUID* scheme = nullptr;
  // The return code says nothing the pointer does not: Wine answers 120
  // (not implemented) and leaves it null.
  (void)PowerGetActiveScheme(nullptr, &scheme);
  if (scheme == nullptr) return std::nullopt;
  // The GUID is turned into text before LocalFree releases the buffer the call allocated.
  std::string text = guid_text(fields_of(*scheme));
  LocalFree(scheme);
  return text;
}

std::optional<MemoryStatus> memory_status() {
  MEMORYSTATUSEX status{};
  status.dwLength = 64;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<std::uint8_t> ac_line_status() {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return std::nullopt;
  return status.ACLineStatus;
}

Result<std::unique_ptr<ScratchFile>> open_scratch_file(const std::filesystem::path& path) {
  std::wstring wide = path.wstring();
  // CREATE_NEW refuses any existing name; a reparse point is never followed.
  const auto create_new = [&] {
    return Handle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  };
  Handle handle = create_new();
  DWORD failure = !handle ? GetLastError() : ERROR_SUCCESS;
  if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) {
    // A plain file left by an interrupted run: delete the name, try again.
    if (is_plain_single_file(wide) && DeleteFileW(wide.c_str())) {
      handle = create_new();
    }
    // When the old name could not be cleared, or the retry failed, the failure is reported as the
    // name already existing.
    if (!handle) failure = ERROR_FILE_EXISTS;
  }
  if (!handle) return error(narrow(wide) + ": " + win32_error_text(failure));
  return std::unique_ptr<ScratchFile>(
      std::make_unique<Win32ScratchFile>(std::move(handle), std::move(wide)));
}

}  // namespace zuv::platform
