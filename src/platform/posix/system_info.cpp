/*
 * Answers questions about the machine on POSIX: processor count, memory totals parsed from
 * /proc/meminfo, mains power from /sys/class/power_supply, and the power scheme by running
 * powercfg through the given ToolRunner. Scratch files are created under a fresh exclusive name
 * and wrapped in PosixScratchFile, which writes and reads them in full. A query whose source
 * cannot be read or parsed answers nullopt.
 */
#include "platform/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/posix/fd.h"
#include "platform/process.h"

namespace zuv::platform {
namespace {

// The value in kB of one /proc/meminfo line such as "MemTotal:  16314412 kB".
std::optional<std::uint64_t> meminfo_kib(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The key must be followed at once by a colon, so a key that is a prefix of another name does
    // not match it.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::istringstream fields(line.substr(key.size() + 1));
    std::uint64_t value = 0;
    // For "MemTotal:  16314412 kB" the text after the colon yields 16314412; the first matching
    // line decides, so one without a number gives nullopt.
    if (fields >> value) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a file that cannot be opened gives nullopt; its whole content is read as bytes.
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PosixScratchFile final : public ScratchFile {
 public:
  PosixScratchFile(Fd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  bool write_all(const void* data, std::size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t wrote = ::write(fd_.get(), bytes, size);
      if (wrote < 0 && errno == EINTR) continue;
      // A return of zero, or any error but EINTR, fails the write; bytes already written stay in
      // the file.
      if (wrote <= 0) return false;
      bytes += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
    return true;
  }

  bool seek(std::uint64_t offset) override {
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  bool read_exact(void* data, std::size_t size) override {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t got = ::read(fd_.get(), bytes, size);
      if (got < 0 && errno == EINTR) continue;
      // Reaching end of file before `size` bytes counts as a failure, as does any error but EINTR.
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void remove() override {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  Fd fd_;
  std::filesystem::path path_;
};

}  // namespace

std::uint64_t logical_processor_count() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure, and then one processor is assumed.
  return online > 0 ? static_cast<std::uint64_t>(online) : 1;
}

std::optional<std::string> active_power_scheme_guid(const ToolRunner& run) {
  // No Win32 call can answer here; the simulated machine's powercfg can.
  ProcessSpec spec;
  spec.program = "powercfg";
  spec.args = {"/getactivescheme"};
  auto output = run(spec, kPowerSchemeQueryLimit);
  if (!output) return std::nullopt;
  return guid_in_powercfg_output(output->out);
}

std::optional<MemoryStatus> memory_status() {
  const auto text = read_small_file("/proc/meminfo");
  if (!text) return std::nullopt;
  const auto total = meminfo_kib(*text, "MemTotal");
  const auto available = meminfo_kib(*text, "MemAvailable");
  if (!total || !available) return std::nullopt;
  // Converts kB to bytes: 16314412 kB becomes 16705957888 bytes.
  return MemoryStatus{*total * 1024, *available * 1024};
}

std::optional<std::uint8_t> ac_line_status() {
  const std::filesystem::path root = "/sys/class/power_supply";
  std::error_code failed;
  std::filesystem::directory_iterator entries(root, failed);
  if (failed) return std::nullopt;
  bool any_mains = false;
  for (const auto& entry : entries) {
    const auto type = read_small_file(entry.path() / "type");
    if (!type || !type->starts_with("Mains")) continue;
    any_mains = true;
    const auto online = read_small_file(entry.path() / "online");
    if (online && online->starts_with("1")) return 1;
  }
  // 1 once a mains supply reads online, 0 when mains supplies exist but none is online, 255 when
  // no mains entry is found.
  return any_mains ? std::uint8_t{0} : std::uint8_t{255};
}

Result<std::unique_ptr<ScratchFile>> open_scratch_file(const std::filesystem::path& path) {
  // O_EXCL refuses any existing name, a dangling link included.
  constexpr int kCreateNew = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kCreateNew, 0600);
  if (fd < 0 && errno == EEXIST) {
    struct stat entry {};
    // A plain file with no other name is what an interrupted run leaves; a
    // second name of someone's file is not ours to take.
    if (::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) && entry.st_nlink == 1) {
      // Removing a name never touches another file; whoever plants a new
      // entry in between makes the second try fail.
      if (::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), kCreateNew, 0600);
    }
    // Any failure on the way to the second open is reported as the name being taken.
    if (fd < 0) errno = EEXIST;
  }
  if (fd < 0) return error(path.string() + ": " + std::strerror(errno));
  return std::unique_ptr<ScratchFile>(std::make_unique<PosixScratchFile>(Fd(fd), path));
}

}  // namespace zuv::platform
