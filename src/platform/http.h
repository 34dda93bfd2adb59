#pragma once

// One blocking HTTP(S) exchange per call, on a client built for that call and
// dropped at its end (no connection is reused). The server's certificate and
// host name are always verified; nothing can turn that off. Linux: libcurl
// (OpenSSL, the system's CA bundle). Windows: WinHTTP.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace zuv::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  // http:// or https:// with host, optional port, path and query, already
  // encoded; the fragment is not sent.
  std::string url;
  // Sent in this order. Names are tokens; values are visible ASCII, spaces
  // and tabs (anything else fails the request before it is sent).
  std::vector<HttpHeader> headers;
  std::string body;  // sent as it is (with its Content-Length) when not empty or not GET
  // The whole exchange, from the start to the last byte of the body; none:
  // no limit.
  std::optional<std::chrono::milliseconds> total_limit;
  // Name resolution and connection (TLS handshake included); none: the
  // client's default.
  std::optional<std::chrono::milliseconds> connect_limit;
  // TCP keep-alive probes after this much idle time (Linux; WinHTTP keeps
  // the system's setting).
  std::optional<std::chrono::seconds> keep_alive;
  // Redirects are not followed unless asked, and at most 10 are taken. From
  // an https address a redirect is followed only to https; from a plain http
  // address only to http on the same host (any other is answered as it came,
  // a 3xx reply).
  bool follow_redirects = false;
  // A reply body longer than this many bytes fails the exchange (kTooLarge)
  // as soon as it is known to be, so it is never held whole; none: no limit.
  std::optional<std::size_t> body_limit;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // The standard reason phrase of the status (reason_phrase), not the
  // server's own words.
  std::string reason;
  std::string body;
};

// Where an exchange failed.
enum class HttpFailure {
  kClient,    // the client could not be built with the settings asked for
  kNetwork,   // before the reply's head arrived (connection, TLS, time limit)
  kBody,      // while reading the body (time limit included)
  kTooLarge,  // the body is longer than the request's body_limit
};

struct HttpError {
  HttpFailure failure;
  std::string description;  // the client's words, never empty
};

using HttpResult = tl::expected<HttpResponse, HttpError>;

// The largest time limit every client can honour (WinHTTP takes a signed
// 32-bit count of milliseconds).
inline constexpr std::chrono::milliseconds kLongestHttpLimit{2147483647};

// Sends the request and reads the whole reply. A limit below 1 ms or above
// kLongestHttpLimit fails with kClient.
[[nodiscard]] HttpResult http_send(const HttpRequest& request);

// The standard reason phrase of a status ("Bad Gateway" for 502);
// "<unknown status code>" for a status without one.
[[nodiscard]] std::string_view reason_phrase(std::uint16_t status);

namespace detail {

// Shared by both clients: why the request cannot go out as asked, or nothing.
[[nodiscard]] std::optional<HttpError> check_request(const HttpRequest& request);

// One exchange on this build's client, which follows redirects itself only
// from https (http_send checks each redirect from plain http).
struct Exchanged {
  HttpResponse response;
  std::string location;  // a 3xx reply's Location header, as the server sent it
};
[[nodiscard]] tl::expected<Exchanged, HttpError> http_exchange(const HttpRequest& request);

// The address a redirect's Location names, seen from `base`; nothing when it
// is not an http(s) address.
[[nodiscard]] std::optional<std::string> redirect_target(std::string_view base,
                                                         std::string_view location);

// The host of an http(s) address in lower case, without port; nothing for
// an address with user information or without a host.
[[nodiscard]] std::optional<std::string> url_host(std::string_view url);

// The failure of a body longer than `limit` bytes.
[[nodiscard]] HttpError body_too_large(std::size_t limit);

}  // namespace detail

}  // namespace zuv::platform
