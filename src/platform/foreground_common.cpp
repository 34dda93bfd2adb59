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

std::optional<std::vector<std::string>> client_window_ids(std::string_view root_output) {
  const std::vector<std::string_view> pieces = split_all(root_output, "window id #");
  if (pieces.size() < 2) return std::nullopt;
  std::vector<std::string> ids;
  for (std::string_view id : split_all(text::trim(pieces[1]), ",")) {
    id = text::trim(id);
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

std::optional<std::int64_t> window_process_id(std::string_view pid_output) {
  const std::vector<std::string_view> pieces = split_all(pid_output, " = ");
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view digits = text::trim(pieces[1]);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace zuv::platform
