#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/files.h"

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

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return {};
}

Status replace_file(const std::filesystem::path& path, const std::filesystem::path& temporary,
                    std::string_view bytes) {
  if (auto written = write_whole_file(temporary, bytes); !written) return written;
  const auto give_up = std::chrono::steady_clock::now() + kHeldOpenRetryFor;
  for (;;) {
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return {};
    std::error_code ignored;
    // A folder in the file's place is refused the same way, and for good.
    if (ec != std::errc::permission_denied || std::filesystem::is_directory(path, ignored) ||
        std::chrono::steady_clock::now() >= give_up) {
      return error(ec.message());
    }
    std::this_thread::sleep_for(kHeldOpenPause);
  }
}

}  // namespace zuv::platform
