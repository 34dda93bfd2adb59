#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuv::test {

struct HttpResponse {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// One plain HTTP/1.1 request to 127.0.0.1:port over a new connection. The
// headers given replace the defaults (Host 127.0.0.1:port, Content-Type JSON);
// an empty value removes a header.
[[nodiscard]] Result<HttpResponse> http_request(std::uint16_t port, const std::string& method,
                                                const std::string& target, const std::string& body,
                                                const std::map<std::string, std::string>& headers);

// Sends `bytes` exactly as given over a new connection and reads one answer.
// `limit` is a safety net against a server that never answers (the call then
// fails), not a measure of speed.
[[nodiscard]] Result<HttpResponse> raw_http_exchange(
    std::uint16_t port, const std::string& bytes,
    std::chrono::milliseconds limit = std::chrono::seconds(60));

// A POST request written out byte for byte, headers in the order given and
// Content-Length last, for raw_http_exchange.
[[nodiscard]] std::string raw_request(const std::string& target,
                                      const std::vector<std::string>& headers,
                                      const std::string& body = "{}");

// Connections to 127.0.0.1:port that each sent `opening` and then stay
// silent, as a hostile local process would hold them. They never read either;
// `receive_buffer` (0: the system's default) is the receive buffer each asks
// for before it connects, so that what the server writes soon stops moving.
class SilentConnections {
 public:
  // Fails when a connection cannot be made.
  SilentConnections(std::uint16_t port, std::size_t count, const std::string& opening,
                    std::size_t receive_buffer = 0);
  ~SilentConnections();
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;

  [[nodiscard]] std::size_t size() const;
  // Whether the server ends connection `index` without answering anything,
  // within `limit` (false when it answers bytes or the limit passes first).
  [[nodiscard]] bool closed_without_answer(
      std::size_t index, std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

// An open `GET /events` stream of the bridge on 127.0.0.1:port, read line by
// line. Throws when the stream cannot be opened.
class EventStream {
 public:
  EventStream(std::uint16_t port, const std::string& token);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // The answer's status line and headers, one per line.
  [[nodiscard]] const std::string& head() const { return head_; }
  // The next event line; empty lines (the stream's heartbeat) are skipped.
  // The limit is a safety net: a line that never comes throws instead of
  // blocking the whole run.
  [[nodiscard]] std::string next_line(std::chrono::seconds limit = std::chrono::seconds(60));
  void close();

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
  std::string head_;
};

// Raises or lowers this process's soft limit of open files for the object's
// lifetime; child processes started meanwhile inherit it. POSIX only: on
// Windows sockets have no such limit and nothing changes.
class ScopedOpenFileLimit {
 public:
  explicit ScopedOpenFileLimit(std::uint64_t soft);
  ~ScopedOpenFileLimit();
  ScopedOpenFileLimit(const ScopedOpenFileLimit&) = delete;
  ScopedOpenFileLimit& operator=(const ScopedOpenFileLimit&) = delete;
  // False when the hard limit does not allow the soft limit asked for.
  [[nodiscard]] bool in_force() const { return in_force_; }

 private:
  std::uint64_t previous_ = 0;
  bool in_force_ = false;
};

}  // namespace zuv::test
