#include "support/http_client.h"

// Boost.Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <istream>
#include <stdexcept>
#include <vector>

namespace zuv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint loopback(std::uint16_t port) {
  return tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
}

}  // namespace

Result<HttpResponse> http_request(std::uint16_t port, const std::string& method,
                                  const std::string& target, const std::string& body,
                                  const std::map<std::string, std::string>& headers) {
  try {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(loopback(port));
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : headers) {
      if (value.empty()) {
        req.erase(name);
      } else {
        req.set(name, value);
      }
    }
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(method == "HEAD");  // a HEAD answer has no body whatever its length says
    http::read(socket, buffer, parser);
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    HttpResponse response{parser.get().result_int(), parser.get().body(), {}};
    for (const auto& field : parser.get()) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      response.headers[name] = std::string(field.value());
    }
    return response;
  } catch (const std::exception& e) {
    return error(e.what());
  }
}

std::string raw_request(const std::string& target, const std::vector<std::string>& headers,
                        const std::string& body) {
  std::string text = "POST " + target + " HTTP/1.1\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

Result<HttpResponse> raw_http_exchange(std::uint16_t port, const std::string& bytes,
                                       std::chrono::milliseconds limit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  beast::error_code failed;
  stream.expires_after(limit);
  stream.async_connect(loopback(port), [&](beast::error_code ec) {
    if (ec) {
      failed = ec;
      return;
    }
    asio::async_write(stream, asio::buffer(bytes), [&](beast::error_code ec, std::size_t) {
      if (ec) {
        failed = ec;
        return;
      }
      http::async_read(stream, buffer, parser,
                       [&](beast::error_code ec, std::size_t) { failed = ec; });
    });
  });
  io.run();
  if (failed) return error(failed.message());
  return HttpResponse{parser.get().result_int(), parser.get().body(), {}};
}

struct SilentConnections::Sockets {
  asio::io_context io;
  std::vector<tcp::socket> all;
};

SilentConnections::SilentConnections(std::uint16_t port, std::size_t count,
                                     const std::string& opening, std::size_t receive_buffer)
    : sockets_(std::make_unique<Sockets>()) {
  sockets_->all.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    tcp::socket socket(sockets_->io);
    beast::error_code ec;
    socket.open(tcp::v4(), ec);
    // The window a connection offers is fixed when it connects.
    if (!ec && receive_buffer != 0) {
      socket.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(receive_buffer)),
                        ec);
    }
    if (!ec) socket.connect(loopback(port), ec);
    if (!ec && !opening.empty()) asio::write(socket, asio::buffer(opening), ec);
    if (ec) {
      throw std::runtime_error("connection " + std::to_string(i) + " failed: " + ec.message());
    }
    sockets_->all.push_back(std::move(socket));
  }
}

SilentConnections::~SilentConnections() = default;

std::size_t SilentConnections::size() const { return sockets_->all.size(); }

bool SilentConnections::closed_without_answer(std::size_t index, std::chrono::milliseconds limit) {
  tcp::socket& socket = sockets_->all.at(index);
  char byte = 0;
  bool closed = false;
  bool answered = false;
  asio::steady_timer timer(sockets_->io, limit);
  socket.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, std::size_t got) {
    timer.cancel();
    answered = !ec && got > 0;
    closed = ec == asio::error::eof || ec == asio::error::connection_reset;
  });
  timer.async_wait([&](beast::error_code ec) {
    if (!ec) socket.cancel();
  });
  sockets_->io.restart();
  sockets_->io.run();
  return closed && !answered;
}

struct EventStream::Socket {
  asio::io_context io;
  tcp::socket socket{io};
  asio::streambuf buffer;
};

EventStream::EventStream(std::uint16_t port, const std::string& token)
    : socket_(std::make_unique<Socket>()) {
  socket_->socket.connect(loopback(port));
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  asio::write(socket_->socket, asio::buffer(request));
  asio::read_until(socket_->socket, socket_->buffer, "\r\n\r\n");
  std::istream in(&socket_->buffer);
  std::string line;
  while (std::getline(in, line) && line != "\r") head_ += line + "\n";
}

EventStream::~EventStream() = default;

std::string EventStream::next_line(std::chrono::seconds limit) {
  for (;;) {
    beast::error_code ec = asio::error::would_block;
    asio::async_read_until(socket_->socket, socket_->buffer, "\n",
                           [&ec](const beast::error_code& e, std::size_t) { ec = e; });
    socket_->io.restart();
    socket_->io.run_for(limit);
    if (ec == asio::error::would_block) {
      socket_->socket.close();
      socket_->io.restart();
      socket_->io.run();  // lets the cancelled read finish before `ec` goes
      throw std::runtime_error("no event line came within the limit");
    }
    if (ec) throw boost::system::system_error(ec);
    std::istream in(&socket_->buffer);
    std::string line;
    std::getline(in, line);
    if (!line.empty()) return line;
  }
}

void EventStream::close() {
  beast::error_code ec;
  socket_->socket.shutdown(tcp::socket::shutdown_both, ec);
  socket_->socket.close(ec);
}

}  // namespace zuv::test
