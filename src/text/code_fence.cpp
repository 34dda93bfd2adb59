#include "text/code_fence.h"

#include "text/text.h"

namespace zuv::text {

std::string strip_code_fence(std::string_view text) {
  constexpr std::string_view kFence = "```";
  const std::string_view trimmed = trim(text);
  const std::size_t open = trimmed.find(kFence);
  if (open == std::string_view::npos) return std::string(trimmed);
  const std::size_t feed = trimmed.find('\n', open);
  if (feed == std::string_view::npos) return std::string(trimmed);
  const std::string_view body = trimmed.substr(feed + 1);
  const std::size_t close = body.rfind(kFence);
  if (close == std::string_view::npos) return std::string(trimmed);
  return std::string(trim(body.substr(0, close)));
}

}  // namespace zuv::text
