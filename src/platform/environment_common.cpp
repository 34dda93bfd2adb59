#include "platform/environment.h"

#include "platform/replaceable_rules.h"
#include "text/text.h"

namespace zuv::platform {

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto replaced = replaceable_rules().roaming_app_data) return replaced;
  return detail::system_roaming_app_data_dir();
}

std::optional<std::filesystem::path> local_app_data_dir() {
  if (auto replaced = replaceable_rules().local_app_data) return replaced;
  return detail::system_local_app_data_dir();
}

std::optional<std::filesystem::path> user_profile_dir() {
  if (auto replaced = replaceable_rules().user_profile) return replaced;
  return detail::system_user_profile_dir();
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
