#include "app/webview2_check.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

class WebView2Check : public ::testing::Test {
 protected:
  void place_installer(const char* name) {
    fs::copy_file(ZUV_TEST_FAKE_INSTALLER, exe_dir_ / name);
    fs::permissions(exe_dir_ / name, fs::perms::owner_all, fs::perm_options::add);
  }
  [[nodiscard]] std::string installs() const { return test::read_file(exe_dir_ / "installs.log"); }

  test::TempDir dir_;
  fs::path exe_dir_ = dir_.path() / "Zuv";
  fs::path exe_ = exe_dir_ / "zuv.exe";
  fs::path runtime_x86_ = dir_.path() / "x86" / "Application";
  fs::path runtime_ = dir_.path() / "x64" / "Application";
  std::vector<fs::path> folders_ = {runtime_x86_, runtime_};

  void SetUp() override { fs::create_directories(exe_dir_); }
};

TEST_F(WebView2Check, InstalledRuntimeRunsNothing) {
  place_installer("WebView2_Standalone.exe");
  for (const fs::path& present : folders_) {
    SCOPED_TRACE(present.string());
    fs::create_directories(present);
    ensure_webview2_runtime(folders_, exe_);
    EXPECT_EQ(installs(), "");
    fs::remove_all(present);
  }
}

TEST_F(WebView2Check, RunsOnlyTheStandaloneInstallerAndWaitsForIt) {
  place_installer("WebView2_Standalone.exe");
  place_installer("MicrosoftEdgeWebview2Setup.exe");
  ensure_webview2_runtime(folders_, exe_);
  // Written just before the installer exits: present only if it was awaited.
  EXPECT_EQ(installs(), "WebView2_Standalone.exe /silent /install\n");
}

TEST_F(WebView2Check, FallsBackToTheBootstrapper) {
  place_installer("MicrosoftEdgeWebview2Setup.exe");
  ensure_webview2_runtime(folders_, exe_);
  EXPECT_EQ(installs(), "MicrosoftEdgeWebview2Setup.exe /silent /install\n");
}

TEST_F(WebView2Check, MissingInstallersAndUnknownPathAreIgnored) {
  ensure_webview2_runtime(folders_, exe_);
  ensure_webview2_runtime(folders_, std::nullopt);
  ensure_webview2_runtime(folders_, fs::path("zuv.exe"));
  EXPECT_FALSE(fs::exists(exe_dir_ / "installs.log"));
}

TEST_F(WebView2Check, AnInstallerThatCannotStartIsNotFollowedByTheOther) {
  // A directory under the first name exists but cannot be run.
  fs::create_directories(exe_dir_ / "WebView2_Standalone.exe");
  place_installer("MicrosoftEdgeWebview2Setup.exe");
  ensure_webview2_runtime(folders_, exe_);
  EXPECT_EQ(installs(), "");
}

}  // namespace
}  // namespace zuv::app

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// The fixed runtime folders and the folder of the running program, as the
// Windows start-up uses them.
TEST(WebView2CheckOnWindows, UsesTheFixedFoldersAndTheProgramsOwnFolder) {
  if (!ZUV_TEST_WINDOWS_BUILD) GTEST_SKIP() << "the runtime folders are Windows paths";
  const fs::path runtime = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
  const fs::path here = platform::current_exe_path()->parent_path();
  const fs::path installer = here / "WebView2_Standalone.exe";
  const fs::path log = here / "installs.log";
  fs::remove(log);
  fs::copy_file(ZUV_TEST_FAKE_INSTALLER, installer, fs::copy_options::overwrite_existing);
  const bool runtime_was_there = fs::exists(runtime);

  fs::create_directories(runtime);
  ensure_webview2_runtime();
  EXPECT_FALSE(fs::exists(log));

  if (!runtime_was_there) {
    fs::remove(runtime);
    ensure_webview2_runtime();
    EXPECT_EQ(test::read_file(log), "WebView2_Standalone.exe /silent /install\n");
  }
  fs::remove(installer);
  fs::remove(log);
}

}  // namespace
}  // namespace zuv::app
