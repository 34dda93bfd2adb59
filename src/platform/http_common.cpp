#include <algorithm>
#include <array>
#include <utility>

#include "platform/http.h"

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

}  // namespace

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

}  // namespace detail

}  // namespace zuv::platform
