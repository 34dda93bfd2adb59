/*
 * Turns GUIDs into lower-case 8-4-4-4-12 text: one function pulls the GUID out of powercfg's
 * printed line, and the other formats the fields Windows hands out.
 */
#include <cstdio>

#include "platform/system_info.h"
#include "text/text.h"

namespace zuv::platform {
namespace {

bool is_guid_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; }

}  // namespace

std::optional<std::string> guid_in_powercfg_output(const std::string& output) {
  const std::string lowered = text::ascii_lower(output);
  const std::size_t marker = lowered.find("guid: ");
  if (marker == std::string::npos) return std::nullopt;
  // 6 is the length of "guid: ". The scan stops at the first character that is not a lower-case
  // hex digit or hyphen, such as the space before the scheme's name.
  std::size_t end = marker + 6;
  while (end < lowered.size() && is_guid_char(lowered[end])) ++end;
  std::string guid = lowered.substr(marker + 6, end - marker - 6);
  if (guid.size() != 36) return std::nullopt;
  return guid;
}

std::string guid_text(const GuidFields& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(g.data1), unsigned{g.data2}, unsigned{g.data3},
                unsigned{g.data4[0]}, unsigned{g.data4[1]}, unsigned{g.data4[2]},
                unsigned{g.data4[3]}, unsigned{g.data4[4]}, unsigned{g.data4[5]},
                unsigned{g.data4[6]}, unsigned{g.data4[7]});
  return text;
}

}  // namespace zuv::platform
