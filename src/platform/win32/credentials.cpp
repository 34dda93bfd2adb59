#include <windows.h>
// windows.h first: wincred.h relies on its types.
#include <wincred.h>

#include "platform/credentials.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

// One generic credential per service and user: target "<service>:<user>",
// the user name in UserName, the secret as UTF-16 in the blob (as the
// Credential Manager's own dialogs keep generic secrets), persisted for the
// user across logons.
std::wstring target_name(const std::string& service, const std::string& user) {
  return widen(service + ":" + user);
}

class CredentialManagerStore final : public CredentialStore {
 public:
  std::optional<std::string> get(const std::string& service, const std::string& user) override {
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      return std::nullopt;
    }
    std::wstring secret(reinterpret_cast<const wchar_t*>(cred->CredentialBlob),
                        cred->CredentialBlobSize / sizeof(wchar_t));
    ::CredFree(cred);
    return narrow(secret);
  }

  Status set(const std::string& service, const std::string& user,
             const std::string& secret) override {
    std::wstring target = target_name(service, user);
    std::wstring wuser = widen(user);
    std::wstring blob = widen(secret);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = wuser.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    if (!::CredWriteW(&cred, 0)) return zuv::error(win32_error_text(::GetLastError()));
    return {};
  }

  Status remove(const std::string& service, const std::string& user) override {
    if (!::CredDeleteW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0)) {
      return zuv::error(win32_error_text(::GetLastError()));
    }
    return {};
  }
};

}  // namespace

Result<CredentialStore*> open_credential_store() {
  static CredentialManagerStore store;
  return &store;
}

}  // namespace zuv::platform
