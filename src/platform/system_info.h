#pragma once

// Facts about the machine that the system scan reads through the OS, and the
// scratch file of the disk measurement.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/process.h"

namespace zuv::platform {

// The number of logical processors (GetSystemInfo; the online processors on
// POSIX). Never 0.
[[nodiscard]] std::uint64_t logical_processor_count();

// The GUID of the active power scheme in lower-case 8-4-4-4-12 form, or
// nothing when the system names none. Windows asks PowerGetActiveScheme and
// ignores its return code (Wine answers "not implemented" and leaves the
// pointer null); the Linux build asks `powercfg /getactivescheme` from the
// Windows tools folder instead, through `run` within kPowerSchemeQueryLimit.
[[nodiscard]] std::optional<std::string> active_power_scheme_guid(const ToolRunner& run);

inline constexpr std::chrono::milliseconds kPowerSchemeQueryLimit{3000};

// The GUID in powercfg's "Power Scheme GUID: <guid>  (<name>)" output, in
// lower case; nothing when the line holds no 36-character GUID.
[[nodiscard]] std::optional<std::string> guid_in_powercfg_output(const std::string& output);

// A GUID as Windows hands it out.
struct GuidFields {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// The GUID in lower-case 8-4-4-4-12 form ("a1841308-3541-4fab-bc81-…"),
// every group padded with leading zeros.
[[nodiscard]] std::string guid_text(const GuidFields& guid);

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// Physical memory (GlobalMemoryStatusEx; /proc/meminfo MemTotal and
// MemAvailable). Nothing when the system cannot say.
[[nodiscard]] std::optional<MemoryStatus> memory_status();

// The AC line status as GetSystemPowerStatus reports it: 0 offline, 1 online,
// 255 unknown. On POSIX a mains supply in /sys/class/power_supply that is
// online gives 1, mains supplies that are all offline give 0, no mains supply
// gives 255. Nothing when the call fails.
[[nodiscard]] std::optional<std::uint8_t> ac_line_status();

// A file of our own, opened for reading and writing, that others may read,
// write and delete while it is open. Closed when dropped.
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  // Writes all of `size` bytes at the current position; false on an error.
  [[nodiscard]] virtual bool write_all(const void* data, std::size_t size) = 0;
  // Moves the position to `offset` bytes from the start; false on an error.
  [[nodiscard]] virtual bool seek(std::uint64_t offset) = 0;
  // Reads exactly `size` bytes, repeating partial and interrupted reads; false
  // when the file ends first or a read fails.
  [[nodiscard]] virtual bool read_exact(void* data, std::size_t size) = 0;
  // Deletes the file by its path, ignoring errors. Works while the file is
  // open; on Windows the deletion takes effect when the handle closes.
  virtual void remove() = 0;
};

// Creates `path` as a new, empty ScratchFile. The scratch folder may be shared
// with other local users, so nothing that is already there is ever written
// through: a regular file (left by an interrupted run) is deleted and the
// name created afresh; a link, a folder or any other kind of entry is left
// alone and the call fails. Fails with the OS error's text.
[[nodiscard]] Result<std::unique_ptr<ScratchFile>> open_scratch_file(
    const std::filesystem::path& path);

}  // namespace zuv::platform
