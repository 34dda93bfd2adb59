#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/http.h"
#include "text/text.h"

namespace zuv::platform {
namespace {

constexpr std::array<std::pair<std::uint16_t, std::string_view>, 61> kReasons{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
}};

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

bool is_header_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

bool limit_in_range(const std::optional<std::chrono::milliseconds>& limit) {
  return !limit || (*limit >= std::chrono::milliseconds(1) && *limit <= kLongestHttpLimit);
}

constexpr int kMostRedirects = 10;

// "http://" or "https://" at the start, in any case; its length, else 0.
std::size_t scheme_length(std::string_view url) {
  const std::string head = text::ascii_lower(url.substr(0, 8));
  if (head.starts_with("http://")) return 7;
  if (head.starts_with("https://")) return 8;
  return 0;
}

}  // namespace

HttpResult http_send(const HttpRequest& request) {
  if (!request.follow_redirects || !request.url.starts_with("http://")) {
    auto reply = detail::http_exchange(request);
    if (!reply) return tl::unexpected(reply.error());
    return std::move(reply->response);
  }
  // From plain http every redirect is taken here, one exchange at a time, so
  // none leads to another host or to another scheme.
  const std::optional<std::string> host = detail::url_host(request.url);
  const auto started = std::chrono::steady_clock::now();
  HttpRequest hop = request;
  hop.follow_redirects = false;
  for (int taken = 0;; ++taken) {
    auto reply = detail::http_exchange(hop);
    if (!reply) return tl::unexpected(reply.error());
    const std::uint16_t status = reply->response.status;
    if (status < 300 || status > 399 || reply->location.empty()) {
      return std::move(reply->response);
    }
    const std::optional<std::string> next = detail::redirect_target(hop.url, reply->location);
    if (!host || !next || !next->starts_with("http://") || detail::url_host(*next) != host) {
      return std::move(reply->response);
    }
    if (taken == kMostRedirects) {
      return tl::unexpected(HttpError{HttpFailure::kNetwork, "more than 10 redirects"});
    }
    hop.url = *next;
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
    }
    if (request.total_limit) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      if (spent + std::chrono::milliseconds(1) > *request.total_limit) {
        return tl::unexpected(HttpError{HttpFailure::kNetwork, "the time limit passed"});
      }
      hop.total_limit = *request.total_limit - spent;
    }
  }
}

std::string_view reason_phrase(std::uint16_t status) {
  auto it = std::lower_bound(kReasons.begin(), kReasons.end(), status,
                             [](const auto& row, std::uint16_t s) { return row.first < s; });
  if (it != kReasons.end() && it->first == status) return it->second;
  return "<unknown status code>";
}

std::string body_too_long_text(std::size_t limit) {
  return "the body is longer than " + std::to_string(limit) + " bytes";
}

namespace detail {

std::optional<HttpError> check_request(const HttpRequest& request) {
  if (!limit_in_range(request.total_limit) || !limit_in_range(request.connect_limit) ||
      (request.keep_alive &&
       (*request.keep_alive < std::chrono::seconds(1) ||
        *request.keep_alive >
            std::chrono::duration_cast<std::chrono::seconds>(kLongestHttpLimit)))) {
    return HttpError{HttpFailure::kClient, "time limit out of range"};
  }
  if (!is_token(request.method)) {
    return HttpError{HttpFailure::kNetwork, "invalid HTTP method"};
  }
  const std::string_view url = request.url;
  const bool scheme_ok = url.starts_with("http://") || url.starts_with("https://");
  const bool chars_ok = std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
  });
  if (!scheme_ok || !chars_ok) {
    return HttpError{HttpFailure::kNetwork, "invalid URL: " + std::string(url)};
  }
  for (const HttpHeader& header : request.headers) {
    if (!is_token(header.name)) {
      return HttpError{HttpFailure::kNetwork, "invalid HTTP header name"};
    }
    if (!is_header_value(header.value)) {
      return HttpError{HttpFailure::kNetwork,
                       "invalid value for HTTP header `" + header.name + "`"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> redirect_target(std::string_view base, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
    location.remove_prefix(1);
  }
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  const std::size_t base_scheme = scheme_length(base);
  if (base_scheme == 0) return std::nullopt;
  if (const std::size_t scheme = scheme_length(location); scheme != 0) {
    return text::ascii_lower(location.substr(0, scheme)) + std::string(location.substr(scheme));
  }
  if (location.find(':') < location.find_first_of("/?#")) return std::nullopt;  // another scheme
  const std::string scheme = text::ascii_lower(base.substr(0, base_scheme));
  if (location.starts_with("//")) return scheme + std::string(location.substr(2));
  const std::string_view rest = base.substr(base_scheme);
  const std::size_t path_at = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string origin = scheme + std::string(rest.substr(0, path_at));
  std::string_view tail = rest.substr(path_at);
  tail = tail.substr(0, std::min(tail.find('#'), tail.size()));
  const std::size_t query_at = std::min(tail.find('?'), tail.size());
  const std::string path(query_at == 0 ? std::string_view("/") : tail.substr(0, query_at));
  if (location.starts_with('/')) return origin + std::string(location);
  // A fragment alone names the same resource.
  if (location.empty() || location.starts_with('#')) return origin + std::string(tail);
  if (location.starts_with('?')) return origin + path + std::string(location);
  return origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

std::optional<std::string> url_host(std::string_view url) {
  const std::size_t scheme = scheme_length(url);
  if (scheme == 0) return std::nullopt;
  const std::string_view rest = url.substr(scheme);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return text::ascii_lower(host);
}

HttpError body_too_large(std::size_t limit) {
  return HttpError{HttpFailure::kTooLarge, body_too_long_text(limit)};
}

}  // namespace detail

}  // namespace zuv::platform
