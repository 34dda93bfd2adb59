#pragma once

// The requests the bridge's server takes or refuses by their token, host and
// origin: one table, run against the server alone and against the
// running program, so the two tiers cannot drift apart.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zuv::test {

struct BridgeRequestCase {
  std::string what;
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  unsigned status;
};

// Requests with a body of "{}" to the server on `port` whose token is
// `token`; `command` is a command the handler answers. (Which targets and
// methods are refused depends on the routes a server has, so those are each
// tier's own.)
inline std::vector<BridgeRequestCase> bridge_request_cases(std::uint16_t port,
                                                           const std::string& token,
                                                           const std::string& command) {
  const std::string bearer = "Bearer " + token;
  const std::string here = "127.0.0.1:" + std::to_string(port);
  const std::string invoke = "/invoke/" + command;
  std::string near_token = token;
  if (!near_token.empty()) near_token.back() = near_token.back() == '0' ? '1' : '0';
  return {
      {"no token", "POST", invoke, {}, 401},
      {"wrong token", "POST", invoke, {{"Authorization", "Bearer 00"}}, 401},
      {"token off by one digit", "POST", invoke, {{"Authorization", "Bearer " + near_token}}, 401},
      {"token without scheme", "POST", invoke, {{"Authorization", token}}, 401},
      {"other host",
       "POST",
       invoke,
       {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(port)}},
       403},
      {"other port", "POST", invoke, {{"Authorization", bearer}, {"Host", "127.0.0.1:1"}}, 403},
      {"foreign origin",
       "POST",
       invoke,
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       403},
      {"https origin",
       "POST",
       invoke,
       {{"Authorization", bearer}, {"Origin", "https://" + here}},
       403},
      {"own origin",
       "POST",
       invoke,
       {{"Authorization", bearer}, {"Origin", "http://" + here}},
       200},
  };
}

// Header lines sent as they are, to see a header repeated.
struct RepeatedHeaderCase {
  std::string what;
  std::vector<std::string> headers;
  unsigned status;
};

inline std::vector<RepeatedHeaderCase> repeated_header_cases(std::uint16_t port,
                                                             const std::string& token) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port);
  const std::string origin = "Origin: http://127.0.0.1:" + std::to_string(port);
  const std::string bearer = "Authorization: Bearer " + token;
  return {
      {"one of each", {host, origin, bearer}, 200},
      {"a foreign host after the right one", {host, "Host: evil.com", bearer}, 400},
      {"the right host twice", {host, host, bearer}, 400},
      {"a foreign host first", {"Host: evil.com", host, bearer}, 400},
      {"a foreign origin after the right one",
       {host, origin, "Origin: http://evil.com", bearer},
       400},
      {"the right origin twice", {host, origin, origin, bearer}, 400},
      {"a wrong token after the right one", {host, bearer, "Authorization: Bearer 00"}, 400},
      {"the right token twice", {host, bearer, bearer}, 400},
      // Header names are compared without regard to case.
      {"a host in another letter case", {host, "host: 127.0.0.1:1", bearer}, 400},
      {"an origin in another letter case", {host, origin, "ORIGIN: http://evil.com", bearer}, 400},
      {"a token in another letter case", {host, bearer, "authorization: Bearer 00"}, 400},
  };
}

}  // namespace zuv::test
