#include "config/config.h"

#include <algorithm>
#include <optional>

#include "platform/environment.h"

namespace zuv::config {
namespace {

bool is_port(std::string_view digits) {
  return !digits.empty() && digits.size() <= 5 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string overridden(std::string_view variable, std::string built_in) {
  std::optional<std::string> value = platform::get_env(std::string(variable));
  if (value && acceptable_override(*value)) return *value;
  return built_in;
}

}  // namespace

bool acceptable_override(std::string_view url) {
  const bool printable = std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
  if (!printable) return false;
  std::string_view rest;
  bool secure = false;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
    secure = true;
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information could make a loopback-looking address name another host.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (secure) return true;
  for (std::string_view host : {std::string_view("127.0.0.1"), std::string_view("[::1]")}) {
    if (authority == host) return true;
    if (authority.starts_with(host) && authority[host.size()] == ':' &&
        is_port(authority.substr(host.size() + 1))) {
      return true;
    }
  }
  return false;
}

std::string api_base() { return overridden(kApiBaseVariable, std::string(kApiBase)); }
std::string relay_url() { return overridden(kRelayUrlVariable, detail::unmask(detail::kRelayUrl)); }
std::string community_base() {
  return overridden(kCommunityBaseVariable, std::string(kCommunityBase));
}
std::string update_endpoint() {
  return overridden(kUpdateEndpointVariable, std::string(kUpdateEndpoint));
}

}  // namespace zuv::config
