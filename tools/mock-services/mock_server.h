#pragma once

// mock-services: the remote services of the program on one loopback HTTP
// server. Each route answers as the real service does unless a test chose a
// failure mode for it through the control endpoint; every request is kept so
// the test can read back what the program sent.

#include <memory>
#include <string>

namespace mock {

struct Settings {
  // The relay stands in for the maker's model relay and accepts only requests
  // that carry this header.
  std::string relay_path = "/relay/v1/messages";
  std::string relay_header_name = "x-zuv-client";
  std::string relay_header_value = "zuv-test-relay01";
};

class Server {
 public:
  explicit Server(Settings settings = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 (port 0 chooses a free one) and serves on a thread of its
  // own. Answers the port, or 0 when it cannot bind.
  int start(int port);
  // Stops serving; slow replies in progress end at once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mock
