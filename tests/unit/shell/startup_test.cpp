/*
 * Checks that `remove_leftovers_of_ended_processes` makes the program's files and folders private
 * to the user. It sets the files to 0644 and the folders to 0755, runs the call, and expects 0600
 * and 0700. A symlink placed in the app folder must leave its target's mode unchanged. The test is
 * built only outside Windows, since it relies on POSIX modes.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/app_folder.h"
#include "support/test_env.h"

#if !ZUV_TEST_WINDOWS_BUILD
#include <sys/stat.h>
#endif

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;

#if !ZUV_TEST_WINDOWS_BUILD
// `lstat` reads a link's own mode and not its target's; the mask keeps the permission, setuid,
// setgid and sticky bits, and a failed call gives 0.
std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(StartUp, MakesWhatAnEarlierVersionLeftOpenTheUsersAlone) {
  test::ScopedAppFolder app;
  // Points the local app data folder into scratch, so that the run folder under it is the one the
  // call changes.
  const test::ScopedLocalAppData local(app.scratch() / "local");
  const fs::path outside = app.scratch() / "outside.txt";
  const std::vector<fs::path> files = {app.app_folder() / "store.json",
                                       app.app_folder() / "state.json",
                                       app.app_folder() / "rollbacks" / "rollback_1714557600.ps1",
                                       app.scratch() / "local" / "Zuv" / "run" / "notes.txt"};
  for (const fs::path& file : files) {
    test::write_file(file, "x");
    fs::permissions(file, fs::perms(0644));
  }
  test::write_file(outside, "x");
  fs::permissions(outside, fs::perms(0644));
  // The link sits inside the app folder but leads outside it, to check that modes are not changed
  // through links.
  fs::create_symlink(outside, app.app_folder() / "journal.json");
  const std::vector<fs::path> folders = {app.app_folder(), app.app_folder() / "rollbacks",
                                         app.scratch() / "local" / "Zuv",
                                         app.scratch() / "local" / "Zuv" / "run"};
  // The folders start open to the group and to others, so the expected 0700 shows the call
  // tightened them.
  for (const fs::path& folder : folders) fs::permissions(folder, fs::perms(0755));

  remove_leftovers_of_ended_processes();
  for (const fs::path& file : files) EXPECT_EQ(mode_of(file), 0600U) << file;
  for (const fs::path& folder : folders) EXPECT_EQ(mode_of(folder), 0700U) << folder;
  // What a link leads to is not the program's.
  EXPECT_EQ(mode_of(outside), 0644U);
}
#endif

}  // namespace
}  // namespace zuv::shell
