#include "platform/system_info.h"

// clang-format off
#include <windows.h>
#include <powrprof.h>
// clang-format on

#include <cstdio>

#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

std::string guid_text(const GUID& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

class Win32ScratchFile final : public ScratchFile {
 public:
  Win32ScratchFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~Win32ScratchFile() override { CloseHandle(handle_); }
  Win32ScratchFile(const Win32ScratchFile&) = delete;
  Win32ScratchFile& operator=(const Win32ScratchFile&) = delete;

  bool write_all(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD wrote = 0;
      if (!WriteFile(handle_, bytes, chunk, &wrote, nullptr) || wrote == 0) return false;
      bytes += wrote;
      size -= wrote;
    }
    return true;
  }

  bool seek(std::uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != 0;
  }

  bool read_exact(void* data, std::size_t size) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD got = 0;
      if (!ReadFile(handle_, bytes, chunk, &got, nullptr) || got == 0) return false;
      bytes += got;
      size -= got;
    }
    return true;
  }

  void remove() override { DeleteFileW(path_.c_str()); }

 private:
  HANDLE handle_;
  std::wstring path_;
};

}  // namespace

std::uint64_t logical_processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::optional<std::string> active_power_scheme_guid(const ToolRunner& /*run*/) {
  GUID* scheme = nullptr;
  // The return code says nothing the pointer does not: Wine answers 120
  // (not implemented) and leaves it null.
  (void)PowerGetActiveScheme(nullptr, &scheme);
  if (scheme == nullptr) return std::nullopt;
  std::string text = guid_text(*scheme);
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
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return error(narrow(wide) + ": " + win32_error_text(GetLastError()));
  }
  return std::unique_ptr<ScratchFile>(std::make_unique<Win32ScratchFile>(handle, std::move(wide)));
}

}  // namespace zuv::platform
