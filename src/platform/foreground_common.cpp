#include <vector>

#include "platform/foreground.h"
#include "text/text.h"

namespace zuv::platform {
namespace {

// Splits at every occurrence of `separator`.
std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace

std::optional<std::string> active_window_id(std::string_view root_output) {
  const std::vector<std::string_view> pieces = split_all(root_output, "# ");
  if (pieces.size() < 2) return std::nullopt;
  return std::string(text::trim(pieces[1]));
}

std::optional<std::string> window_class_name(std::string_view class_output) {
  const std::vector<std::string_view> pieces = split_all(class_output, "\"");
  if (pieces.size() < 4 || pieces[3].empty()) return std::nullopt;
  return std::string(pieces[3]);
}

}  // namespace zuv::platform
