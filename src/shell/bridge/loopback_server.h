#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace zuv::shell {

// One HTTP answer of the bridge.
struct HttpReply {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

// Receives `POST /invoke/<command>` with its raw body and answers exactly
// once, from any thread. The command is the decoded path segment, made valid
// UTF-8 (each invalid byte sequence becomes U+FFFD).
using InvokeHandler = std::function<void(std::string command, std::string body,
                                         std::function<void(HttpReply)> reply)>;

// Answers a GET (or HEAD) of a path outside the bridge: the page's files.
using PageHandler = std::function<HttpReply(std::string_view path)>;

class EventHub;

// What the server serves besides `POST /invoke/<command>`.
struct ServerRoutes {
  PageHandler page;                           // none: every other path is 404
  EventHub* events = nullptr;                 // none: `GET /events` is 404
  std::chrono::milliseconds heartbeat{2000};  // idle event streams get an empty line
};

// What one server lets its clients hold. Any local process can connect, so
// nothing a client without the token does may use up what the page needs.
struct ServerLimits {
  // Connections open at once. When all are taken, a new connection pushes out
  // the one that has waited longest without an authorised request; when every
  // one is busy with an authorised call, the new connection is closed.
  std::size_t max_connections = 256;
  // From the moment a connection waits for a request until its header is in.
  std::chrono::milliseconds header_deadline{10'000};
  // For the body of a request, and for writing an answer.
  std::chrono::milliseconds body_deadline{30'000};
  // For writing one line (or heartbeat) of an event stream. A stream whose
  // reader has stopped taking bytes is ended when a write outlasts it, so the
  // commands whose events wait for that stream go on.
  std::chrono::milliseconds event_write_deadline{10'000};
  // The pause after a failed accept (for example when no descriptor is free).
  std::chrono::milliseconds accept_backoff{100};
};

// The command bridge over HTTP on 127.0.0.1. A request is refused with 400
// when it carries Host, Origin or Authorization more than once, with 403 when
// its Host is not 127.0.0.1:PORT or it carries an Origin other than
// http://127.0.0.1:PORT. Bridge requests (`/invoke/…`, `/events`) are refused
// with 401 without `Authorization: Bearer TOKEN`, with 413 when the body
// exceeds 16 MiB. Page files need no token: the page finds its token in the
// address fragment, which the browser never sends. Requests for page files
// count as unauthorised for the limits.
class LoopbackServer {
 public:
  static constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

  // Binds 127.0.0.1:port (0: any free port).
  [[nodiscard]] static Result<std::unique_ptr<LoopbackServer>> bind(std::uint16_t port,
                                                                    std::string token,
                                                                    InvokeHandler handler,
                                                                    ServerRoutes routes = {},
                                                                    ServerLimits limits = {});
  virtual ~LoopbackServer() = default;
  [[nodiscard]] virtual std::uint16_t port() const = 0;
  // Serves every connection on the calling thread until the process ends.
  virtual void serve_forever() = 0;
};

// 32 random bytes from the system's secure source, as 64 hex digits.
[[nodiscard]] std::string new_token();

}  // namespace zuv::shell
