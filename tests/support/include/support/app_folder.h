#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::test {

// Gives a test an empty application folder and a profile folder to write in.
//
// Linux: XDG_DATA_HOME and HOME point into a fresh temporary folder for the
// lifetime of the object; neither folder exists until something creates it.
// Windows (Wine): the system names both folders itself, whatever the
// environment says, so the test uses Wine's own: the application folder is
// emptied before and after the test. Test programs that use it carry the
// CTest RESOURCE_LOCK "zuv_app_folder" so they never run side by side.
class ScopedAppFolder {
 public:
  ScopedAppFolder() {
    if (ZUV_TEST_WINDOWS_BUILD) {
      roaming_ = *platform::roaming_app_data_dir();
      profile_ = *platform::user_profile_dir();
      clear();
    } else {
      roaming_ = dir_.path() / "data";
      profile_ = dir_.path() / "profile";
      xdg_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", platform::path_to_utf8(roaming_));
      home_ = std::make_unique<ScopedEnv>("HOME", platform::path_to_utf8(profile_));
    }
  }
  ~ScopedAppFolder() {
    if (ZUV_TEST_WINDOWS_BUILD) clear();
  }
  ScopedAppFolder(const ScopedAppFolder&) = delete;
  ScopedAppFolder& operator=(const ScopedAppFolder&) = delete;

  // The folder that holds the application folder "Zuv".
  [[nodiscard]] const std::filesystem::path& roaming() const { return roaming_; }
  [[nodiscard]] std::filesystem::path app_folder() const { return roaming_ / "Zuv"; }
  // The user's profile folder (shared with the system on Windows).
  [[nodiscard]] const std::filesystem::path& profile() const { return profile_; }
  // A private scratch folder.
  [[nodiscard]] const std::filesystem::path& scratch() const { return dir_.path(); }

 private:
  void clear() const {
    std::error_code ec;
    std::filesystem::remove_all(app_folder(), ec);
  }

  TempDir dir_;
  std::filesystem::path roaming_;
  std::filesystem::path profile_;
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> home_;
};

}  // namespace zuv::test
