#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/replaceable_rules.h"
#ifdef _WIN32
#include "platform/win32/handle.h"
#else
#include "platform/posix/fd.h"
#endif

namespace zuv::platform {
namespace {

// On Windows a file that another process has open without sharing its
// deletion cannot be replaced until that process closes it; virus scanners,
// indexers and other readers hold a file for moments, so a refused rename is
// tried again for a while. Elsewhere a refused rename is final.
#ifdef _WIN32
constexpr auto kHeldOpenRetryFor = std::chrono::seconds(2);
#else
constexpr auto kHeldOpenRetryFor = std::chrono::seconds(0);
#endif
constexpr auto kHeldOpenPause = std::chrono::milliseconds(5);

}  // namespace

bool detail::named_a_link(const std::filesystem::path& folder) {
  const auto is_link = replaceable_rules().folder_link;
  return is_link && is_link(folder);
}

bool is_windows_device_name(std::string_view file_name) {
  std::string_view base = file_name.substr(0, file_name.find('.'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

std::string not_text_error() {
  return std::make_error_code(std::errc::illegal_byte_sequence).message();
}

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return {};
}

EntryType target_type(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return EntryType::kMissing;
  switch (status.type()) {
    case std::filesystem::file_type::regular:
      return EntryType::kFile;
    case std::filesystem::file_type::directory:
      return EntryType::kFolder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
      return EntryType::kMissing;
    default:
      return EntryType::kOther;
  }
}

Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return error(ec.message());
  for (auto it = std::filesystem::begin(entries); it != std::filesystem::end(entries);
       it.increment(ec)) {
    if (ec) return error(ec.message());
    names.push_back(it->path().filename());
  }
  if (ec) return error(ec.message());
  return names;
}

Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view bytes) {
  // A temporary that failed is of no use to anyone: it goes, unless what
  // stands there is not one this process could have written.
  auto drop_temporary = [&] {
    if (entry_type(temporary) == EntryType::kFile) (void)remove_file(temporary);
  };
  if (auto written = write_whole_file(temporary, bytes); !written) {
    // A name with a second link is someone else's file, never ours to remove.
    if (written.error() != kSeveralNames) drop_temporary();
    return written;
  }
  const auto give_up = std::chrono::steady_clock::now() + kHeldOpenRetryFor;
  for (;;) {
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return {};
    std::error_code ignored;
    // A folder in the file's place is refused the same way, and for good.
    if (ec != std::errc::permission_denied || std::filesystem::is_directory(path, ignored) ||
        std::chrono::steady_clock::now() >= give_up) {
      drop_temporary();
      return error(ec.message());
    }
    std::this_thread::sleep_for(kHeldOpenPause);
  }
}

// Holding, moving and ending are the same on every system: the handles are
// the system's own owners (NativeHandle), which close them as they go.
OwnFolder::OwnFolder(std::filesystem::path path, std::vector<NativeHandle> handles) noexcept
    : path_(std::move(path)), handles_(std::move(handles)) {}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : path_(std::move(other.path_)), handles_(std::exchange(other.handles_, {})) {}

OwnFolder& OwnFolder::operator=(OwnFolder&& other) noexcept {
  if (this != &other) {
    close_all();
    path_ = std::move(other.path_);
    handles_ = std::exchange(other.handles_, {});
  }
  return *this;
}

OwnFolder::~OwnFolder() { close_all(); }

void OwnFolder::close_all() noexcept {
  // The deepest first, so the chain is let go from below (a vector ends its
  // elements in no promised order).
  while (!handles_.empty()) handles_.pop_back();
}

FileLock::FileLock(NativeHandle handle)
    : handle_(std::make_unique<NativeHandle>(std::move(handle))) {}

FileLock::FileLock(FileLock&& other) noexcept = default;

}  // namespace zuv::platform
