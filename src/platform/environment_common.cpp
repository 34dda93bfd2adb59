#include "platform/environment.h"

#include <mutex>

#include "text/text.h"

namespace zuv::platform {
namespace {

// A folder that test programs may put in place of the system's, for the whole
// process.
class FolderOverride {
 public:
  std::optional<std::filesystem::path> get() const {
    std::lock_guard<std::mutex> held(lock_);
    return folder_;
  }
  void set(std::optional<std::filesystem::path> folder) {
    std::lock_guard<std::mutex> held(lock_);
    folder_ = std::move(folder);
  }

 private:
  mutable std::mutex lock_;
  std::optional<std::filesystem::path> folder_;
};

FolderOverride& roaming_override() {
  static FolderOverride folder;
  return folder;
}

FolderOverride& local_override() {
  static FolderOverride folder;
  return folder;
}

FolderOverride& profile_override() {
  static FolderOverride folder;
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto replaced = roaming_override().get()) return replaced;
  return detail::system_roaming_app_data_dir();
}

void set_roaming_app_data_override(std::optional<std::filesystem::path> folder) {
  roaming_override().set(std::move(folder));
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto replaced = local_override().get()) return replaced;
  return detail::system_local_app_data_dir();
}

void set_local_app_data_override(std::optional<std::filesystem::path> folder) {
  local_override().set(std::move(folder));
}

std::optional<std::filesystem::path> user_profile_dir() {
  if (auto replaced = profile_override().get()) return replaced;
  return detail::system_user_profile_dir();
}

void set_user_profile_override(std::optional<std::filesystem::path> folder) {
  profile_override().set(std::move(folder));
}

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    text::append_utf8(out, c);
  }
  return out;
}

}  // namespace zuv::platform
