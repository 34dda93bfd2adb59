#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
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

TEST(Overrides, ReplaceTheBuiltInAddressOnlyWhenAcceptable) {
  const std::vector<OverrideCase> cases = {
      {kApiBaseVariable, api_base, std::string(kApiBase)},
      {kRelayUrlVariable, relay_url, detail::unmask(detail::kRelayUrl)},
      {kCommunityBaseVariable, community_base, std::string(kCommunityBase)},
      {kUpdateEndpointVariable, update_endpoint, std::string(kUpdateEndpoint)},
  };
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
