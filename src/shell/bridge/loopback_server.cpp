#include "shell/bridge/loopback_server.h"

// Boost.Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <optional>
#include <random>
#include <vector>

#include "platform/sockets.h"
#include "shell/bridge/event_hub.h"
#include "text/text.h"

namespace zuv::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kEventsPath = "/events";
// A refused request's body is read and dropped up to this size, so that the
// client sees the refusal instead of a reset connection.
constexpr std::uint64_t kMostDiscarded = 256ull * 1024 * 1024;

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

// The page percent-encodes command names as one path segment. The bytes may
// be anything, and the name ends up inside JSON texts, so it is made valid
// UTF-8 here, once.
std::string decode_command(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = text::hex_digit_value(text[i + 1]);
      const int low = text::hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return text::decode_utf8_lossy(out);
}

HttpReply refusal(unsigned status, std::string_view why) {
  return HttpReply{status, "text/plain; charset=utf-8", std::string(why), {}};
}

// Where a request goes once its header is in.
enum class Route { kInvoke, kEvents, kPage, kRefused };

class Server;

// One client connection. Lives on the server's thread; only the reply of an
// invoked command arrives from elsewhere, and it is posted back.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() { await_request(); }
  // Closes the socket; whatever it was waiting for ends with an error.
  void evict();

 private:
  void await_request();
  void on_header(beast::error_code ec);
  void on_body(beast::error_code ec);
  void serve_page(bool keep_alive);
  void stream_events();
  void pump_events();
  void write_event_text(std::string text, bool is_line);
  void watch_event_reader();
  void end_events();
  void write(HttpReply reply, bool keep_alive, bool head = false);
  void drain_then_close();
  void unlist();
  void close();

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::uint64_t discard_left_ = 0;
  std::vector<char> sink_;
  // While this connection is an event stream.
  std::shared_ptr<EventHub::Stream> events_;
  asio::steady_timer heartbeat_;
  // The deadline of the event write in progress. A timer of its own: the
  // stream's timer would also cover the read that watches for the page going
  // away, which stays pending across every write.
  asio::steady_timer event_deadline_;
  std::uint64_t event_writes_ = 0;  // counts writes, so a late deadline knows it is stale
  std::string event_text_;          // being written
  bool writing_event_ = false;
  // The place in the server's list of connections without an authorised
  // request, while this one is in it.
  std::optional<std::list<std::weak_ptr<Connection>>::iterator> listed_;
};

class Server final : public LoopbackServer {
 public:
  Server(std::unique_ptr<asio::io_context> io, tcp::acceptor acceptor, std::string token,
         InvokeHandler handler, ServerRoutes routes, ServerLimits limits)
      : io_(std::move(io)),
        acceptor_(std::move(acceptor)),
        backoff_(*io_),
        token_(std::move(token)),
        handler_(std::move(handler)),
        routes_(std::move(routes)),
        limits_(limits) {
    port_ = acceptor_.local_endpoint().port();
    host_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_;
    expected_authorization_ = "Bearer " + token_;
  }

  [[nodiscard]] std::uint16_t port() const override { return port_; }

  void serve_forever() override {
    auto work = asio::make_work_guard(*io_);
    accept_next();
    for (;;) {
      io_->run();
      io_->restart();
    }
  }

  [[nodiscard]] const ServerLimits& limits() const { return limits_; }
  [[nodiscard]] const ServerRoutes& routes() const { return routes_; }
  [[nodiscard]] asio::io_context& io() { return *io_; }

  // Checks a request before its body is read: where it goes, or the refusal.
  [[nodiscard]] Route route(const http::request_parser<http::string_body>& parser,
                            std::optional<HttpReply>& reply) const {
    const auto& req = parser.get();
    const auto refuse = [&](unsigned status, std::string_view why) {
      reply = refusal(status, why);
      return Route::kRefused;
    };
    // Two copies of a header that the checks read would let one copy pass the
    // check while something else honours the other.
    for (const http::field field :
         {http::field::host, http::field::origin, http::field::authorization}) {
      if (req.count(field) > 1) return refuse(400, "repeated header");
    }
    if (view(req[http::field::host]) != host_) return refuse(403, "forbidden host");
    auto origin = req.find(http::field::origin);
    if (origin != req.end() && view(origin->value()) != origin_) {
      return refuse(403, "forbidden origin");
    }
    const std::string_view target = view(req.target());
    const std::string_view path = target.substr(0, target.find('?'));
    const bool bridge = target.starts_with(kInvokePrefix) || path == kEventsPath || !routes_.page;
    if (!bridge) {
      if (req.method() != http::verb::get && req.method() != http::verb::head) {
        return refuse(405, "method not allowed");
      }
      return Route::kPage;
    }
    if (!same_secret(view(req[http::field::authorization]), expected_authorization_)) {
      return refuse(401, "missing or wrong token");
    }
    if (path == kEventsPath && routes_.events != nullptr) {
      if (req.method() != http::verb::get) return refuse(405, "method not allowed");
      return Route::kEvents;
    }
    if (!target.starts_with(kInvokePrefix) || target.size() == kInvokePrefix.size()) {
      return refuse(404, "not found");
    }
    if (req.method() != http::verb::post) return refuse(405, "method not allowed");
    if (parser.content_length() && *parser.content_length() > kMaxBody) {
      return refuse(413, "body too large");
    }
    return Route::kInvoke;
  }

  void invoke(std::string command, std::string body, std::function<void(HttpReply)> reply) {
    handler_(std::move(command), std::move(body), std::move(reply));
  }

  // Connections waiting for an authorised request, the longest waiting first.
  std::list<std::weak_ptr<Connection>>& unauthorised() { return unauthorised_; }

  void connection_ended() { open_.fetch_sub(1); }

 private:
  void accept_next() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        // Out of descriptors, most likely: retrying at once would spin.
        backoff_.expires_after(limits_.accept_backoff);
        backoff_.async_wait([this](beast::error_code) { accept_next(); });
        return;
      }
      if (open_.load() >= limits_.max_connections && !evict_longest_waiting()) {
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
      } else {
        open_.fetch_add(1);
        std::make_shared<Connection>(*this, std::move(socket))->start();
      }
      accept_next();
    });
  }

  bool evict_longest_waiting() {
    while (!unauthorised_.empty()) {
      std::shared_ptr<Connection> oldest = unauthorised_.front().lock();
      if (oldest) {
        oldest->evict();
        return true;
      }
      unauthorised_.pop_front();
    }
    return false;
  }

  std::unique_ptr<asio::io_context> io_;
  tcp::acceptor acceptor_;
  asio::steady_timer backoff_;
  std::string token_;
  InvokeHandler handler_;
  ServerRoutes routes_;
  ServerLimits limits_;
  std::uint16_t port_ = 0;
  std::string host_;
  std::string origin_;
  std::string expected_authorization_;
  // Connection objects alive; a reply may drop the last reference on another
  // thread, hence atomic.
  std::atomic<std::size_t> open_{0};
  std::list<std::weak_ptr<Connection>> unauthorised_;
};

Connection::Connection(Server& server, tcp::socket socket)
    : server_(server),
      stream_(std::move(socket)),
      heartbeat_(stream_.get_executor()),
      event_deadline_(stream_.get_executor()) {}

Connection::~Connection() { server_.connection_ended(); }

void Connection::unlist() {
  if (listed_) {
    server_.unauthorised().erase(*listed_);
    listed_.reset();
  }
}

void Connection::evict() {
  unlist();
  close();
}

void Connection::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

void Connection::await_request() {
  if (!listed_) {
    auto& list = server_.unauthorised();
    listed_ = list.insert(list.end(), weak_from_this());
  }
  parser_.emplace();
  // The size is judged in route(), after the token: no limit yet.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(server_.limits().header_deadline);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
  if (ec) {
    evict();
    return;
  }
  std::optional<HttpReply> reply;
  const Route to = server_.route(*parser_, reply);
  // Outside a call, a body is read and dropped after the answer.
  discard_left_ = 0;
  if (to != Route::kInvoke && parser_->content_length()) {
    const std::uint64_t length = *parser_->content_length();
    const std::uint64_t buffered = std::min<std::uint64_t>(length, buffer_.size());
    buffer_.consume(buffered);
    if (length - buffered <= kMostDiscarded) discard_left_ = length - buffered;
  }
  if (to == Route::kRefused) {
    // Still without an authorised request: it stays the first to go.
    write(std::move(*reply), false);
    return;
  }
  if (to == Route::kPage) {
    // The page's files are open to anyone: the connection stays unauthorised.
    // One that sent a body is closed after the answer.
    serve_page(parser_->get().keep_alive() && !parser_->content_length() && !parser_->chunked());
    return;
  }
  unlist();
  if (to == Route::kEvents) {
    stream_events();
    return;
  }
  parser_->body_limit(LoopbackServer::kMaxBody);  // for bodies sent without a length
  stream_.expires_after(server_.limits().body_deadline);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
}

void Connection::serve_page(bool keep_alive) {
  const auto& req = parser_->get();
  const std::string_view target = view(req.target());
  write(server_.routes().page(target.substr(0, target.find('?'))), keep_alive,
        req.method() == http::verb::head);
}

// An event stream stays open as long as the page wants it. It keeps its
// place among the connections, like a call in progress, and is written from
// the server's thread: the hub wakes it when a line is queued, and a timer
// sends the heartbeat when nothing came for a while.
void Connection::stream_events() {
  stream_.expires_never();
  events_ = server_.routes().events->open();
  asio::io_context& io = server_.io();
  events_->on_queued([weak = weak_from_this(), &io] {
    asio::post(io, [weak] {
      if (auto self = weak.lock()) self->pump_events();
    });
  });
  watch_event_reader();
  write_event_text(
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/x-ndjson\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n\r\n",
      false);
}

void Connection::pump_events() {
  if (writing_event_ || !events_) return;
  if (std::optional<std::string> line = events_->take(); line) {
    write_event_text(std::move(*line), true);
    return;
  }
  heartbeat_.expires_after(server_.routes().heartbeat);
  heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
    // A wait cut short means a line came first and was written instead.
    if (ec || self->writing_event_ || !self->events_) return;
    self->write_event_text("\n", false);
  });
}

void Connection::write_event_text(std::string text, bool is_line) {
  writing_event_ = true;
  heartbeat_.cancel();
  event_text_ = std::move(text);
  const std::uint64_t write = ++event_writes_;
  event_deadline_.expires_after(server_.limits().event_write_deadline);
  event_deadline_.async_wait([self = shared_from_this(), write](beast::error_code ec) {
    // A reader that takes nothing for this long is not a page reading its
    // events; ending the stream lets the publisher go and drops its lines.
    if (ec || !self->writing_event_ || self->event_writes_ != write) return;
    self->end_events();
  });
  asio::async_write(stream_, asio::buffer(event_text_),
                    [self = shared_from_this(), is_line](beast::error_code ec, std::size_t) {
                      self->event_deadline_.cancel();
                      self->writing_event_ = false;
                      if (is_line && self->events_) self->events_->written();
                      if (ec) {
                        self->end_events();
                        return;
                      }
                      self->pump_events();
                    });
}

// The page sends nothing on its stream; a read that ends tells that it went
// away, so its place is free without waiting for the next write to fail.
void Connection::watch_event_reader() {
  sink_.resize(4096);
  stream_.async_read_some(asio::buffer(sink_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                              self->end_events();
                            } else {
                              self->watch_event_reader();
                            }
                          });
}

void Connection::end_events() {
  if (!events_) return;
  events_->close();
  events_.reset();
  heartbeat_.cancel();
  event_deadline_.cancel();
  close();
}

// After an answer that ends the connection, reads and drops the body the
// client is still sending, so that closing does not reset the connection
// before the client has read the answer.
void Connection::drain_then_close() {
  if (discard_left_ == 0) {
    evict();
    return;
  }
  sink_.resize(65536);
  const std::size_t chunk =
      static_cast<std::size_t>(std::min<std::uint64_t>(discard_left_, sink_.size()));
  stream_.async_read_some(asio::buffer(sink_.data(), chunk),
                          [self = shared_from_this()](beast::error_code ec, std::size_t got) {
                            self->discard_left_ = ec ? 0 : self->discard_left_ - got;
                            self->drain_then_close();
                          });
}

void Connection::on_body(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    discard_left_ = 0;  // how much is still to come is unknown
    write(refusal(413, "body too large"), false);
    return;
  }
  if (ec) {
    close();
    return;
  }
  auto& req = parser_->get();
  const bool keep_alive = req.keep_alive();
  std::string command = decode_command(view(req.target()).substr(kInvokePrefix.size()));
  // The command may take long; its own limits apply, not the connection's.
  stream_.expires_never();
  asio::io_context& io = server_.io();
  server_.invoke(
      std::move(command), std::move(req.body()),
      [self = shared_from_this(), &io, keep_alive](HttpReply reply) mutable {
        // Handed on, so the connection ends on this server's thread.
        asio::post(io, [self = std::move(self), keep_alive, reply = std::move(reply)]() mutable {
          // Only a call that was answered keeps its connection.
          const bool keep = keep_alive && reply.status == 200;
          self->write(std::move(reply), keep);
        });
      });
}

void Connection::write(HttpReply reply, bool keep_alive, bool head) {
  response_ = http::response<http::string_body>{static_cast<http::status>(reply.status), 11};
  if (!reply.content_type.empty()) response_.set(http::field::content_type, reply.content_type);
  response_.set(http::field::cache_control, "no-store");
  for (const auto& [name, value] : reply.headers) response_.set(name, value);
  response_.keep_alive(keep_alive);
  const std::size_t length = reply.body.size();
  if (!head) response_.body() = std::move(reply.body);
  response_.prepare_payload();
  if (head) response_.content_length(length);
  // Answering and draining what a client still sends share one deadline.
  stream_.expires_after(server_.limits().body_deadline);
  http::async_write(stream_, response_,
                    [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->evict();
                      } else if (keep_alive) {
                        self->await_request();
                      } else {
                        self->drain_then_close();
                      }
                    });
}

}  // namespace

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(std::uint16_t port, std::string token,
                                                             InvokeHandler handler,
                                                             ServerRoutes routes,
                                                             ServerLimits limits) {
  auto io = std::make_unique<asio::io_context>();
  beast::error_code ec;
  tcp::acceptor acceptor(*io);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  const std::string failed = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": ";
  if (!ec) {
    if (auto prepared = platform::prepare_listener(acceptor.native_handle()); !prepared) {
      return error(failed + prepared.error());
    }
    acceptor.bind(endpoint, ec);
  }
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return error(failed + platform::socket_error_text(ec.value()));
  return std::unique_ptr<LoopbackServer>(new Server(std::move(io), std::move(acceptor),
                                                    std::move(token), std::move(handler),
                                                    std::move(routes), limits));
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
