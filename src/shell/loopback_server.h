#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace zuv::shell {

// One HTTP answer of the bridge.
struct HttpReply {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// Receives `POST /invoke/<command>` with its raw body and answers exactly
// once, from any thread.
using InvokeHandler = std::function<void(std::string command, std::string body,
                                         std::function<void(HttpReply)> reply)>;

// The command bridge over HTTP on 127.0.0.1. A request is refused with 403
// when its Host is not 127.0.0.1:PORT or it carries an Origin other than
// http://127.0.0.1:PORT, with 401 without `Authorization: Bearer TOKEN`, with
// 413 when its body exceeds 16 MiB.
class LoopbackServer {
 public:
  static constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

  // Binds 127.0.0.1:port (0: any free port).
  [[nodiscard]] static Result<std::unique_ptr<LoopbackServer>> bind(std::uint16_t port,
                                                                    std::string token,
                                                                    InvokeHandler handler);
  virtual ~LoopbackServer() = default;
  [[nodiscard]] virtual std::uint16_t port() const = 0;
  // Accepts and serves connections until the process ends.
  virtual void serve_forever() = 0;
};

// 32 random bytes from the system's secure source, as 64 hex digits.
[[nodiscard]] std::string new_token();

}  // namespace zuv::shell
