#include "shell/loopback_server.h"

// Boost.Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <optional>
#include <random>
#include <thread>

#include "shell/event_hub.h"

namespace zuv::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kEventsPath = "/events";

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Compares secrets in time independent of where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The page percent-encodes command names as one path segment.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

HttpReply refusal(unsigned status, std::string_view why) {
  return HttpReply{status, "text/plain; charset=utf-8", std::string(why), {}};
}

class Server final : public LoopbackServer {
 public:
  Server(asio::io_context& io, tcp::acceptor acceptor, std::string token, InvokeHandler handler,
         ServerRoutes routes)
      : io_(io),
        acceptor_(std::move(acceptor)),
        token_(std::move(token)),
        handler_(std::move(handler)),
        routes_(std::move(routes)) {
    port_ = acceptor_.local_endpoint().port();
    host_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_;
  }

  [[nodiscard]] std::uint16_t port() const override { return port_; }

  void serve_forever() override {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) continue;
      std::thread([this, s = std::move(socket)]() mutable {
        serve_connection(std::move(s));
      }).detach();
    }
  }

 private:
  enum class Route { kInvoke, kEvents, kPage, kReply };

  // Checks a request before its body is read: where it goes, or the refusal.
  Route route(const http::request_parser<http::string_body>& parser,
              std::optional<HttpReply>& reply) {
    const auto& req = parser.get();
    if (view(req[http::field::host]) != host_)
      return reply = refusal(403, "forbidden host"), Route::kReply;
    auto origin = req.find(http::field::origin);
    if (origin != req.end() && view(origin->value()) != origin_) {
      return reply = refusal(403, "forbidden origin"), Route::kReply;
    }
    const std::string_view target = view(req.target());
    const std::string_view path = target.substr(0, target.find('?'));
    const bool bridge = target.starts_with(kInvokePrefix) || path == kEventsPath || !routes_.page;
    if (!bridge) {
      if (req.method() != http::verb::get && req.method() != http::verb::head) {
        return reply = refusal(405, "method not allowed"), Route::kReply;
      }
      return Route::kPage;
    }
    const std::string expected = "Bearer " + token_;
    if (!same_secret(view(req[http::field::authorization]), expected)) {
      return reply = refusal(401, "missing or wrong token"), Route::kReply;
    }
    if (path == kEventsPath && routes_.events != nullptr) {
      if (req.method() != http::verb::get)
        return reply = refusal(405, "method not allowed"), Route::kReply;
      return Route::kEvents;
    }
    if (!target.starts_with(kInvokePrefix) || target.size() == kInvokePrefix.size()) {
      return reply = refusal(404, "not found"), Route::kReply;
    }
    if (req.method() != http::verb::post)
      return reply = refusal(405, "method not allowed"), Route::kReply;
    if (parser.content_length() && *parser.content_length() > kMaxBody) {
      return reply = refusal(413, "body too large"), Route::kReply;
    }
    return Route::kInvoke;
  }

  // Holds the connection open and writes every event line as it comes, an
  // empty line when idle, until the page goes away.
  void stream_events(tcp::socket& socket) {
    auto stream = routes_.events->open();
    beast::error_code ec;
    asio::write(socket,
                asio::buffer(std::string_view("HTTP/1.1 200 OK\r\n"
                                              "Content-Type: application/x-ndjson\r\n"
                                              "Cache-Control: no-store\r\n"
                                              "Connection: close\r\n\r\n")),
                ec);
    while (!ec) {
      std::optional<std::string> line = stream->next(routes_.heartbeat);
      asio::write(socket, asio::buffer(line ? *line : std::string("\n")), ec);
      if (line) stream->written();
    }
    stream->close();
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  static void discard_body(tcp::socket& socket, beast::flat_buffer& buffer,
                           const http::request_parser<http::string_body>& parser) {
    constexpr std::uint64_t kMostDiscarded = 256ull * 1024 * 1024;
    if (!parser.content_length()) return;
    std::uint64_t left = *parser.content_length();
    const std::uint64_t buffered = std::min<std::uint64_t>(left, buffer.size());
    buffer.consume(buffered);
    left -= buffered;
    if (left > kMostDiscarded) return;
    std::array<char, 65536> sink;
    beast::error_code ec;
    while (left > 0 && !ec) {
      left -= socket.read_some(
          asio::buffer(sink.data(), std::min<std::uint64_t>(left, sink.size())), ec);
    }
  }

  HttpReply invoke(std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<HttpReply>>();
    auto answer = promise->get_future();
    handler_(std::move(command), std::move(body),
             [promise](HttpReply reply) { promise->set_value(std::move(reply)); });
    return answer.get();
  }

  void serve_connection(tcp::socket socket) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      http::request_parser<http::string_body> parser;
      // The size is judged in check_headers, after the token: no limit yet.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      http::read_header(socket, buffer, parser, ec);
      if (ec) return;
      std::optional<HttpReply> reply;
      const Route to = route(parser, reply);
      bool keep_alive = parser.get().keep_alive();
      const bool head = parser.get().method() == http::verb::head;
      if (to == Route::kEvents) {
        discard_body(socket, buffer, parser);
        stream_events(socket);
        return;
      }
      if (to == Route::kPage) {
        discard_body(socket, buffer, parser);
        const std::string_view target = view(parser.get().target());
        reply = routes_.page(target.substr(0, target.find('?')));
      } else if (reply) {
        // Read and drop the body the client is still sending, so closing the
        // connection does not reset it before it has read the refusal.
        discard_body(socket, buffer, parser);
      } else {
        parser.body_limit(kMaxBody);  // for bodies sent without a length
        http::read(socket, buffer, parser, ec);
        if (ec == http::error::body_limit) {
          reply = refusal(413, "body too large");
        } else if (ec) {
          return;
        } else {
          auto& req = parser.get();
          std::string command = percent_decode(view(req.target()).substr(kInvokePrefix.size()));
          reply = invoke(std::move(command), std::move(req.body()));
        }
      }
      // A refused request's body may not have been read: close afterwards.
      if (reply->status != 200 && to != Route::kPage) keep_alive = false;
      http::response<http::string_body> res{static_cast<http::status>(reply->status), 11};
      if (!reply->content_type.empty()) res.set(http::field::content_type, reply->content_type);
      res.set(http::field::cache_control, "no-store");
      for (const auto& [name, value] : reply->headers) res.set(name, value);
      res.keep_alive(keep_alive);
      const std::size_t length = reply->body.size();
      if (!head) res.body() = std::move(reply->body);
      res.prepare_payload();
      if (head) res.content_length(length);
      http::write(socket, res, ec);
      if (ec || !keep_alive) {
        socket.shutdown(tcp::socket::shutdown_both, ec);
        return;
      }
    }
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  std::string token_;
  InvokeHandler handler_;
  ServerRoutes routes_;
  std::uint16_t port_ = 0;
  std::string host_;
  std::string origin_;
};

}  // namespace

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(std::uint16_t port, std::string token,
                                                             InvokeHandler handler,
                                                             ServerRoutes routes) {
  // Sockets only need the context for their I/O objects; every call blocks.
  static asio::io_context io;
  beast::error_code ec;
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  return std::unique_ptr<LoopbackServer>(
      new Server(io, std::move(acceptor), std::move(token), std::move(handler), std::move(routes)));
}

std::string new_token() {
  std::random_device source;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = source();
    for (int b = 0; b < 4; ++b) {
      const unsigned byte = (word >> (8 * b)) & 0xFF;
      token.push_back(kHex[byte >> 4]);
      token.push_back(kHex[byte & 0xF]);
    }
  }
  return token;
}

}  // namespace zuv::shell
