#include "app/credentials.h"

#include "app/store.h"
#include "platform/environment.h"
#include "text/text.h"

namespace zuv::app {

std::optional<std::string> CredentialEntry::get() const {
  return store_->get(std::string(kCredentialService), user_);
}

bool CredentialEntry::set(const std::string& secret) const {
  return store_->set(std::string(kCredentialService), user_, secret).has_value();
}

Status CredentialEntry::remove() const {
  return store_->remove(std::string(kCredentialService), user_);
}

Result<CredentialEntry> credential_entry(const std::string& user) {
  auto store = platform::open_credential_store();
  if (!store) return error(store.error());
  return CredentialEntry(**store, user);
}

std::optional<std::string> credential_get(const std::string& user) {
  auto entry = credential_entry(user);
  if (!entry) return std::nullopt;
  return entry->get();
}

bool credential_set(const std::string& user, const std::string& secret) {
  auto entry = credential_entry(user);
  return entry && entry->set(secret);
}

Status credential_delete(const std::string& user) {
  auto entry = credential_entry(user);
  if (!entry) return error(entry.error());
  return entry->remove();
}

std::optional<std::string> get_api_key() {
  const std::string user(kApiKeyUser);
  // Any stored value counts, the empty text too.
  if (auto stored = credential_get(user)) return stored;

  const Store store = store_file().load();
  if (store.api_key && !store.api_key->empty()) {
    if (credential_set(user, *store.api_key)) {
      // The key now lives in the credential store; a failed blanking only
      // leaves a copy that the next lookup no longer reaches.
      (void)store_file().update([](Store& current) { current.api_key.reset(); });
    }
    return store.api_key;
  }

  // get_env answers nothing for an unset or empty variable.
  auto from_environment = platform::get_env(std::string(kApiKeyVariable));
  if (from_environment && !text::is_valid_utf8(*from_environment)) return std::nullopt;
  return from_environment;
}

}  // namespace zuv::app
