#include "support/raw_http_server.h"

// Boost.Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace zuv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::size_t content_length(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::stoull(lower.substr(at + 17)));
}

}  // namespace

struct RawHttpServer::Impl {
  explicit Impl(Script s) : script(std::move(s)), acceptor(io) {}

  Script script;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<std::string> received;
  std::vector<std::shared_ptr<tcp::socket>> held;

  void accept() {
    auto socket = std::make_shared<tcp::socket>(io);
    acceptor.async_accept(*socket, [this, socket](const boost::system::error_code& ec) {
      if (ec) return;
      serve(socket);
      accept();
    });
  }

  void serve(const std::shared_ptr<tcp::socket>& socket) {
    auto buffer = std::make_shared<asio::streambuf>();
    asio::async_read_until(
        *socket, *buffer, "\r\n\r\n",
        [this, socket, buffer](const boost::system::error_code& ec, std::size_t head_size) {
          if (ec) return;
          std::string data(asio::buffers_begin(buffer->data()), asio::buffers_end(buffer->data()));
          const std::string head = data.substr(0, head_size);
          const std::size_t wanted = content_length(head);
          const std::size_t have = data.size() - head_size;
          auto finish = [this, socket, data](std::string body_rest) {
            {
              std::lock_guard<std::mutex> lock(mutex);
              received.push_back(data + body_rest);
            }
            reply(socket);
          };
          if (have >= wanted) {
            finish("");
            return;
          }
          auto rest = std::make_shared<std::string>(wanted - have, '\0');
          asio::async_read(*socket, asio::buffer(*rest),
                           [rest, finish](const boost::system::error_code& read_ec, std::size_t) {
                             if (!read_ec) finish(*rest);
                           });
        });
  }

  void reply(const std::shared_ptr<tcp::socket>& socket) {
    asio::async_write(*socket, asio::buffer(script.reply),
                      [this, socket](const boost::system::error_code&, std::size_t) {
                        if (script.hold_open) {
                          std::lock_guard<std::mutex> lock(mutex);
                          held.push_back(socket);
                          return;
                        }
                        boost::system::error_code ignored;
                        socket->shutdown(tcp::socket::shutdown_both, ignored);
                        socket->close(ignored);
                      });
  }
};

RawHttpServer::RawHttpServer(Script script) : impl_(std::make_unique<Impl>(std::move(script))) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

RawHttpServer::~RawHttpServer() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto& socket : impl_->held) {
    boost::system::error_code ignored;
    socket->close(ignored);
  }
}

std::uint16_t RawHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->received;
}

struct ClosedLoopbackPort::Impl {
  asio::io_context io;
  tcp::socket socket{io};
};

ClosedLoopbackPort::ClosedLoopbackPort() : impl_(std::make_unique<Impl>()) {
  // Bound without SO_REUSEADDR and never listening: connections are refused,
  // and nobody else can bind the port while it is held.
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->socket.open(endpoint.protocol());
  impl_->socket.bind(endpoint);
  port_ = impl_->socket.local_endpoint().port();
}

ClosedLoopbackPort::~ClosedLoopbackPort() = default;

}  // namespace zuv::test
