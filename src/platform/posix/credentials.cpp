#include <libsecret/secret.h>

#include <mutex>

#include "platform/credentials.h"

namespace zuv::platform {
namespace {

// Items are found by these two attributes alone, whatever schema name
// another program gave them.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.brovalinks.zuv.Credential",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "error";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretService* service) : service_(service) {}

  std::optional<std::string> get(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                                service.c_str(), "username", user.c_str(), nullptr);
    if (error != nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    if (secret == nullptr) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  Status set(const std::string& service, const std::string& user,
             const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = service + " " + user;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service",
                                             service.c_str(), "username", user.c_str(), nullptr);
    if (!ok || error != nullptr) return zuv::error(take_error(error));
    return {};
  }

  Status remove(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &error, "service", service.c_str(), "username", user.c_str(), nullptr);
    if (error != nullptr) return zuv::error(take_error(error));
    if (!removed) return zuv::error("no such credential");
    return {};
  }

 private:
  [[maybe_unused]] SecretService* service_;  // held so the connection stays open
};

}  // namespace

Result<CredentialStore*> open_credential_store() {
  static std::once_flag once;
  static Result<CredentialStore*> store = zuv::error("not opened");
  std::call_once(once, [] {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr || error != nullptr) {
      store = zuv::error(take_error(error));
      return;
    }
    store = new SecretServiceStore(service);  // lives as long as the process
  });
  return store;
}

}  // namespace zuv::platform
