#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::test {

// Gives a test an empty application folder and a profile folder to write in,
// both in a fresh temporary folder, for the lifetime of the object; neither
// folder exists until something creates it.
//
// Linux: XDG_DATA_HOME and HOME point there.
// Windows: the system names both folders itself, whatever the environment
// says, so the process's overrides point there instead.
class ScopedAppFolder {
 public:
  ScopedAppFolder() : roaming_(dir_.path() / "data"), profile_(dir_.path() / "profile") {
    if (ZUV_TEST_WINDOWS_BUILD) {
      roaming_override_ = std::make_unique<ScopedRoamingAppData>(roaming_);
      profile_override_ = std::make_unique<ScopedUserProfile>(profile_);
    } else {
      xdg_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", platform::path_to_utf8(roaming_));
      home_ = std::make_unique<ScopedEnv>("HOME", platform::path_to_utf8(profile_));
    }
  }
  ScopedAppFolder(const ScopedAppFolder&) = delete;
  ScopedAppFolder& operator=(const ScopedAppFolder&) = delete;

  // The folder that holds the application folder "Zuv".
  [[nodiscard]] const std::filesystem::path& roaming() const { return roaming_; }
  [[nodiscard]] std::filesystem::path app_folder() const { return roaming_ / "Zuv"; }
  // The user's profile folder.
  [[nodiscard]] const std::filesystem::path& profile() const { return profile_; }
  // A private scratch folder.
  [[nodiscard]] const std::filesystem::path& scratch() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path roaming_;
  std::filesystem::path profile_;
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> home_;
  std::unique_ptr<ScopedRoamingAppData> roaming_override_;
  std::unique_ptr<ScopedUserProfile> profile_override_;
};

}  // namespace zuv::test
