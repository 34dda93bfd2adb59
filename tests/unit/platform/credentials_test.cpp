#include "platform/credentials.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace zuv::platform {
namespace {

// A service name of this run alone, so tests never meet a real secret.
std::string test_service() { return "ZuvTest-" + std::to_string(current_process_id()); }

TEST(CredentialStore, StoresReplacesAndRemovesASecretExactly) {
  auto store = open_credential_store();
  ASSERT_TRUE(store) << store.error();
  const std::string service = test_service();
  const std::string secret = "  sk-ant-ñ✓ with spaces  ";

  EXPECT_EQ((*store)->get(service, "api_key"), std::nullopt);
  auto stored = (*store)->set(service, "api_key", secret);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*store)->get(service, "api_key"), secret);
  // Another user name of the same service is another entry.
  EXPECT_EQ((*store)->get(service, "other"), std::nullopt);

  ASSERT_TRUE((*store)->set(service, "api_key", ""));
  EXPECT_EQ((*store)->get(service, "api_key"), "");

  EXPECT_TRUE((*store)->remove(service, "api_key"));
  EXPECT_EQ((*store)->get(service, "api_key"), std::nullopt);
  EXPECT_FALSE((*store)->remove(service, "api_key"));
}

TEST(CredentialStore, IsOpenedOnce) {
  auto first = open_credential_store();
  auto second = open_credential_store();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace zuv::platform
