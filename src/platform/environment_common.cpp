#include "platform/environment.h"

#include <mutex>

#include "text/text.h"

namespace zuv::platform {
namespace {

std::mutex g_local_override_lock;
std::optional<std::filesystem::path> g_local_override;

}  // namespace

std::optional<std::filesystem::path> local_app_data_dir() {
  {
    std::lock_guard<std::mutex> held(g_local_override_lock);
    if (g_local_override) return g_local_override;
  }
  return detail::system_local_app_data_dir();
}

void set_local_app_data_override(std::optional<std::filesystem::path> folder) {
  std::lock_guard<std::mutex> held(g_local_override_lock);
  g_local_override = std::move(folder);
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
