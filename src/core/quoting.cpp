/*
 * Escapes text for a PowerShell single-quoted string. Each apostrophe is doubled, and so is each
 * three-byte UTF-8 curly single quote; every other byte is copied as it is.
 */
#include "core/quoting.h"

namespace zuv::core {

std::string escape_ps_single_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        // Both appends copy the same three bytes, so a curly quote comes out twice. The i += 2,
        // together with the loop's ++i, then moves past all three bytes.
        out.append(text.substr(i, 3));
        out.append(text.substr(i, 3));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace zuv::core
