/*
 * Picks each service address: the built-in value, unless the replaceable rules supply an override
 * that passes acceptable_override. That check allows plain http only to a loopback host, and https
 * only when the rest is visible ASCII free of '@', '?' and '#'.
 */
#include "config/config.h"

#include <algorithm>
#include <optional>

#include "platform/replaceable_rules.h"

namespace zuv::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits and "._~-" (RFC 3986's unreserved characters) and "/".
bool is_plain_path_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' ||
         c == '~' || c == '/' || c == '-';
}

// http://(127.0.0.1|[::1])(:[0-9]{1,5})?(/[A-Za-z0-9._~/-]*)? and nothing
// else, matched against the whole address.
bool acceptable_loopback_http(std::string_view rest) {
  std::string_view host;
  for (std::string_view candidate : {std::string_view("127.0.0.1"), std::string_view("[::1]")}) {
    if (rest.starts_with(candidate)) host = candidate;
  }
  // Neither loopback host is at the start, so "localhost" or any other name fails.
  if (host.empty()) return false;
  rest.remove_prefix(host.size());
  if (rest.starts_with(':')) {
    rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && is_digit(rest[digits])) ++digits;
    if (digits == 0 || digits > 5) return false;
    rest.remove_prefix(digits);
  }
  if (rest.empty()) return true;
  return rest.front() == '/' && std::all_of(rest.begin(), rest.end(), is_plain_path_char);
}

std::string overridden(std::string_view name, std::string built_in) {
  const auto source = platform::replaceable_rules().addresses;
  // The built-in address stands when there is no override source, when it gives no value for this
  // name, or when its value is not acceptable.
  if (source == nullptr) return built_in;
  std::optional<std::string> value = source(name);
  if (value && acceptable_override(*value)) return *value;
  return built_in;
}

}  // namespace

bool acceptable_override(std::string_view url) {
  if (url.starts_with("http://")) return acceptable_loopback_http(url.substr(7));
  if (!url.starts_with("https://")) return false;
  const std::string_view rest = url.substr(8);
  // Visible ASCII only, and none of the characters that could make a client
  // take part of the address for user information or move the host's end.
  const bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && c != '@' && c != '?' && c != '#';
  });
  return plain && !rest.empty() && rest.front() != '/';
}

std::string api_base() { return overridden(kApiBaseVariable, std::string(kApiBase)); }
// The built-in relay address is unmasked before the override is looked up, even when an override
// replaces it.
std::string relay_url() { return overridden(kRelayUrlVariable, detail::unmask(detail::kRelayUrl)); }
std::string community_base() {
  return overridden(kCommunityBaseVariable, std::string(kCommunityBase));
}
std::string update_endpoint() {
  return overridden(kUpdateEndpointVariable, std::string(kUpdateEndpoint));
}

}  // namespace zuv::config
