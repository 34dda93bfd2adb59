#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/http.h"
#include "support/address_overrides.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"

namespace zuv::config {
namespace {

TEST(AcceptableOverride, TakesHttpsAnywhereAndPlainHttpOnlyOnLoopback) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.example.com", true},
      {"https://relay.example.com/v1/messages", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/relay/v1/messages", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1/", true},
      {"http://[::1]:9000/corvel", true},
      {"http://[::1]", true},
      {"http://example.com", false},
      {"http://localhost:8080", false},
      {"http://127.0.0.2:8080", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.0.0.1@example.com/", false},
      {"http://user@127.0.0.1:80/", false},
      {"http://127.0.0.1:80x/", false},
      {"http://127.0.0.1:/", false},
      {"http://[::1]x", false},
      {"http://", false},
      {"https://", false},
      {"https:///path", false},
      {"HTTP://127.0.0.1:80", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:8080", false},
      {"https://api.example.com/ a", false},
      {"https://api.example.com\n", false},
      {"", false},
      // A character that ends the host for one client and not for another.
      {"http://127.0.0.1:8080#@example.com:80/", false},
      {"http://127.0.0.1:8080?@example.com/", false},
      {"http://127.0.0.1/x?y", false},
      {"http://127.0.0.1/x#y", false},
      {"http://127.0.0.1/x@example.com", false},
      {"http://127.0.0.1:123456/", false},
      {"http://127.0.0.1/a%2Fb", false},
      {"http://127.0.0.1/a.b_c~d-e/f", true},
      {"https://api.example.com?x", false},
      {"https://api.example.com/v1#x", false},
      {"https://user@api.example.com/", false},
      {"https://api.example.com/a@b", false},
      {"https://api.example.com/a\tb", false},
  };
  for (const auto& [url, accepted] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(acceptable_override(url), accepted);
  }
}

struct OverrideCase {
  std::string_view variable;
  std::string (*read)();
  std::string built_in;
};

// The test build's source of replacements, installed for one test.
using ScopedOverrideSource = test::ScopedRule<&platform::ReplaceableRules::addresses>;

// Each replaceable address: its variable, its reader and its built-in value.
std::vector<OverrideCase> override_cases() {
  return {
      {kApiBaseVariable, api_base, std::string(kApiBase)},
      {kRelayUrlVariable, relay_url, detail::unmask(detail::kRelayUrl)},
      {kCommunityBaseVariable, community_base, std::string(kCommunityBase)},
      {kUpdateEndpointVariable, update_endpoint, std::string(kUpdateEndpoint)},
  };
}

TEST(Overrides, ReplaceTheBuiltInAddressOnlyWhenAcceptable) {
  const ScopedOverrideSource installed(&test::address_from_environment);
  const std::vector<OverrideCase> cases = override_cases();
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(std::string(c.variable));
    {
      test::ScopedEnv unset(std::string(c.variable), std::nullopt);
      EXPECT_EQ(c.read(), c.built_in);
    }
    {
      test::ScopedEnv loopback(std::string(c.variable), "http://127.0.0.1:4567/x");
      EXPECT_EQ(c.read(), "http://127.0.0.1:4567/x");
    }
    {
      test::ScopedEnv secure(std::string(c.variable), "https://staging.example.org");
      EXPECT_EQ(c.read(), "https://staging.example.org");
    }
    {
      test::ScopedEnv clear(std::string(c.variable), "http://192.168.1.10:4567");
      EXPECT_EQ(c.read(), c.built_in);
    }
  }
}

TEST(Overrides, AreNeverTakenWithoutASource) {
  const std::vector<OverrideCase> cases = override_cases();
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(std::string(c.variable));
    test::ScopedEnv loopback(std::string(c.variable), "http://127.0.0.1:4567/x");
    EXPECT_EQ(c.read(), c.built_in);
  }
}

// Whatever the guard takes, this build's HTTP client sends to the loopback
// address it names and to no other listener. Some of the refused rows do
// reach the other listener with this client: the rows are real dangers.
TEST(Overrides, AnAcceptedAddressReachesOnlyTheServerItNames) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  test::RawHttpServer named({ok});
  test::RawHttpServer other({ok});
  const std::string p = std::to_string(named.port());
  const std::string d = std::to_string(other.port());
  const std::vector<std::pair<std::string, bool>> rows = {
      {"http://127.0.0.1:" + p + "/relay/v1/messages", true},
      {"http://127.0.0.1:" + p, true},
      {"http://127.0.0.1:" + p + "#@127.0.0.1:" + d + "/", false},
      {"http://127.0.0.1:" + p + "?@127.0.0.1:" + d + "/", false},
      {"http://127.0.0.1:" + p + "@127.0.0.1:" + d + "/", false},
      {"http://127.0.0.1:" + p + "/x?@127.0.0.1:" + d + "/", false},
      {"http://127.0.0.1:" + p + "/#@127.0.0.1:" + d + "/", false},
      {"http://127.0.0.1:" + p + "/x@127.0.0.1:" + d + "/", false},
  };
  std::size_t misleading = 0;
  for (const auto& [url, accepted] : rows) {
    SCOPED_TRACE(url);
    ASSERT_EQ(acceptable_override(url), accepted);
    const std::size_t named_before = named.requests().size();
    const std::size_t other_before = other.requests().size();
    platform::HttpRequest request;
    request.url = url;
    request.total_limit = std::chrono::seconds(20);
    (void)platform::http_send(request);
    const bool reached_other = other.requests().size() != other_before;
    if (accepted) {
      EXPECT_EQ(named.requests().size(), named_before + 1);
      EXPECT_FALSE(reached_other);
    } else if (reached_other) {
      ++misleading;
    }
  }
  EXPECT_GT(misleading, 0u);
}

TEST(MaskedSettings, ComeBackAsConfigured) {
  EXPECT_EQ(model_id(), "claude-sonnet-4-6");
  EXPECT_EQ(message_role(), "user");
  EXPECT_EQ(service_unavailable_code(), "SERVICE_UNAVAILABLE");
  // The masked form differs from the text at every byte, so the text itself
  // does not stand in the program.
  const std::string name = relay_header_name();
  ASSERT_EQ(name.size(), detail::kRelayHeaderName.bytes.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    EXPECT_NE(static_cast<unsigned char>(name[i]), detail::kRelayHeaderName.bytes[i]) << i;
  }
}

}  // namespace
}  // namespace zuv::config
