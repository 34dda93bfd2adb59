#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace zuv::platform {

// The operating system's store of secrets: the Windows Credential Manager, or
// the Secret Service on Linux. One secret per service and user name.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret exactly as stored; nothing when absent or on any error.
  [[nodiscard]] virtual std::optional<std::string> get(const std::string& service,
                                                       const std::string& user) = 0;
  // Creates or replaces the secret; answers the error text on failure.
  [[nodiscard]] virtual Status set(const std::string& service, const std::string& user,
                                   const std::string& secret) = 0;
  // Removes the secret; answers the error text on failure (a missing one too).
  [[nodiscard]] virtual Status remove(const std::string& service, const std::string& user) = 0;
};

// The store of this build, opened on first use and kept open for the life of
// the process; fails with a text when the system offers none.
[[nodiscard]] Result<CredentialStore*> open_credential_store();

}  // namespace zuv::platform
