#pragma once

// The program's secrets in the operating system's credential store, and the
// lookup of the model API key.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/credentials.h"
#include "platform/environment.h"

namespace zuv::app {

// Every secret of the program lives under this service, one user name each.
inline constexpr std::string_view kCredentialService = "Brovalink";
inline constexpr std::string_view kApiKeyUser = "api_key";
// Where a key may come from when the credential store and store.json hold none.
inline constexpr std::string_view kApiKeyVariable = platform::kApiKeyVariable;

// One secret of the credential store.
class CredentialEntry {
 public:
  CredentialEntry(platform::CredentialStore& store, std::string user)
      : store_(&store), user_(std::move(user)) {}

  // The secret exactly as stored; nothing when absent or on any error.
  [[nodiscard]] std::optional<std::string> get() const;
  // Whether the secret was stored.
  [[nodiscard]] bool set(const std::string& secret) const;
  // Removes the secret; answers the store's text on failure (a missing one too).
  [[nodiscard]] Status remove() const;

 private:
  platform::CredentialStore* store_;
  std::string user_;
};

// The entry of `user` under kCredentialService; fails with a text when the
// system's credential store cannot be opened. The store is opened once per
// process and stays open.
[[nodiscard]] Result<CredentialEntry> credential_entry(const std::string& user);
// A store that cannot be opened reads as an empty one.
[[nodiscard]] std::optional<std::string> credential_get(const std::string& user);
[[nodiscard]] bool credential_set(const std::string& user, const std::string& secret);
// Removes the entry; answers the failure's text, which callers may ignore.
[[nodiscard]] Status credential_delete(const std::string& user);

// The model API key: the credential store's, else the one in store.json
// (moved into the credential store and blanked in the file when the store
// takes it), else a non-empty ANTHROPIC_API_KEY. Nothing when there is none.
// Looks afresh on every call.
[[nodiscard]] std::optional<std::string> get_api_key();

}  // namespace zuv::app
