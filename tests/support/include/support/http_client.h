#pragma once

#include <cstdint>
#include <map>
#include <string>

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

}  // namespace zuv::test
