#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zuv {

// Puts the parts into the "{}" marks of a message template, in order; marks
// left over stay as they are.
[[nodiscard]] inline std::string fill(std::string_view pattern,
                                      std::initializer_list<std::string_view> parts) {
  std::string out;
  out.reserve(pattern.size() + 16);
  auto part = parts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        part != parts.end()) {
      out += *part++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace zuv
