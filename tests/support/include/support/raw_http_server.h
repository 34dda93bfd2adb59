#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zuv::test {

// A loopback server that answers every connection with the same bytes, so a
// test can make an HTTP client face exactly what a server sends: a reply cut
// short, a head and then silence, no reply at all.
class RawHttpServer {
 public:
  struct Script {
    // Sent once the request (head and Content-Length body) has arrived.
    std::string reply;
    // Keep the connection open after the reply until the server stops, so
    // the client waits for more.
    bool hold_open = false;
  };

  explicit RawHttpServer(Script script);
  ~RawHttpServer();  // closes every connection
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // Every request received so far, raw (head and body), in arrival order.
  [[nodiscard]] std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens, kept for the object's life by a
// socket bound to it that never listens: no other test or program on the
// machine can start listening there meanwhile, so a connection is refused.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace zuv::test
