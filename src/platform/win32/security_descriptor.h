#pragma once

#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <string>

#include "common/result.h"

namespace zuv::platform {

// A security descriptor made from a security descriptor string (SDDL), held
// until it goes (LocalFree). An empty string makes none.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const std::wstring& sddl) {
    if (!sddl.empty()) {
      ok_ = ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sd_, nullptr) != FALSE;
    }
  }
  ~SecurityDescriptor() {
    if (sd_ != nullptr) ::LocalFree(sd_);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  // Whether it was made; when a string was given and it was not, the
  // thread's last error says why.
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  bool ok_ = false;
};

// Gives the folder behind `folder` the owner (when the descriptor names one)
// and the protected access list of `sd`, through the handle; fails with the
// system's text.
[[nodiscard]] Status set_folder_access(HANDLE folder, const SecurityDescriptor& sd);

}  // namespace zuv::platform
