#include <gtest/gtest.h>

#include "ai/cache.h"
#include "app/credentials.h"
#include "app/store.h"
#include "core/state_file.h"
#include "platform/process.h"
#include "safety/applied_state.h"
#include "safety/journal.h"
#include "support/app_folder.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

const std::string kApiKey(kApiKeyUser);

void write_store(const std::string& bytes) { test::write_file(app::store_file().path(), bytes); }

// The real "Brovalink"/"api_key" entry is what the lookup reads, so each test
// starts without it and puts back whatever the store held before.
class ApiKey : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = platform::open_credential_store();
    ASSERT_TRUE(store) << "no credential store: " << store.error();
    saved_ = credential_get(kApiKey);
    (void)credential_delete(kApiKey);
    ASSERT_EQ(credential_get(kApiKey), std::nullopt);
  }
  void TearDown() override {
    (void)credential_delete(kApiKey);
    if (saved_) (void)credential_set(kApiKey, *saved_);
  }

  test::ScopedAppFolder folder_;
  test::ScopedEnv env_{std::string(kApiKeyVariable), std::nullopt};
  std::optional<std::string> saved_;
};

TEST_F(ApiKey, CredentialStoreKeyWinsAndStoreJsonIsLeftAlone) {
  ASSERT_TRUE(credential_set(kApiKey, "sk-from-credentials"));
  const std::string store = R"({"api_key":"sk-from-store","corvel_opt_in":true})";
  write_store(store);
  test::ScopedEnv env(std::string(kApiKeyVariable), "sk-from-env");
  EXPECT_EQ(get_api_key(), "sk-from-credentials");
  EXPECT_EQ(test::read_file(app::store_file().path()), store);
}

TEST_F(ApiKey, AnEmptyStoredSecretStillCounts) {
  ASSERT_TRUE(credential_set(kApiKey, ""));
  test::ScopedEnv env(std::string(kApiKeyVariable), "sk-from-env");
  EXPECT_EQ(get_api_key(), "");
}

TEST_F(ApiKey, KeyInStoreJsonMovesIntoTheCredentialStore) {
  write_store(R"({"version":2,"api_key":"  sk-ant-ñ  ","sessions":[],"corvel_opt_in":false})");
  EXPECT_EQ(get_api_key(), "  sk-ant-ñ  ");
  EXPECT_EQ(credential_get(kApiKey), "  sk-ant-ñ  ");
  EXPECT_EQ(test::read_file(app::store_file().path()),
            "{\n  \"version\": 2,\n  \"api_key\": null,\n  \"sessions\": [],\n"
            "  \"corvel_opt_in\": false\n}");
  // The second lookup finds it where it now lives.
  EXPECT_EQ(get_api_key(), "  sk-ant-ñ  ");
}

TEST_F(ApiKey, EmptyKeyInStoreJsonCountsAsAbsent) {
  const std::string store = R"({"api_key":""})";
  write_store(store);
  EXPECT_EQ(get_api_key(), std::nullopt);
  test::ScopedEnv env(std::string(kApiKeyVariable), "sk-from-env");
  EXPECT_EQ(get_api_key(), "sk-from-env");
  EXPECT_EQ(test::read_file(app::store_file().path()), store);
  EXPECT_EQ(credential_get(kApiKey), std::nullopt);
}

TEST_F(ApiKey, EnvironmentKeyIsNeverCopied) {
  test::ScopedEnv env(std::string(kApiKeyVariable), "sk-from-env");
  EXPECT_EQ(get_api_key(), "sk-from-env");
  EXPECT_EQ(get_api_key(), "sk-from-env");
  EXPECT_EQ(credential_get(kApiKey), std::nullopt);
  EXPECT_FALSE(fs::exists(app::store_file().path()));
}

TEST_F(ApiKey, NoKeyAnywhere) {
  EXPECT_EQ(get_api_key(), std::nullopt);
  write_store("not json");
  EXPECT_EQ(get_api_key(), std::nullopt);
}

TEST_F(ApiKey, AfterTheDeleteTheLookupFallsBack) {
  ASSERT_TRUE(credential_set(kApiKey, "sk-rejected"));
  ASSERT_EQ(get_api_key(), "sk-rejected");
  EXPECT_TRUE(credential_delete(kApiKey));
  EXPECT_EQ(get_api_key(), std::nullopt);
  test::ScopedEnv env(std::string(kApiKeyVariable), "sk-from-env");
  EXPECT_EQ(get_api_key(), "sk-from-env");
}

TEST(CredentialEntries, StoreAndHandBackTheTextUnchanged) {
  // A user name of this run alone.
  const std::string user = "zuv-test-" + std::to_string(platform::current_process_id());
  EXPECT_EQ(credential_get(user), std::nullopt);
  ASSERT_TRUE(credential_set(user, " línea\tcon espacios "));
  EXPECT_EQ(credential_get(user), " línea\tcon espacios ");
  auto entry = credential_entry(user);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get(), " línea\tcon espacios ");
  EXPECT_TRUE(entry->set("otra"));
  EXPECT_EQ(credential_get(user), "otra");
  EXPECT_TRUE(entry->remove());
  EXPECT_EQ(credential_get(user), std::nullopt);
  EXPECT_FALSE(credential_delete(user));
}

}  // namespace
}  // namespace zuv::app
