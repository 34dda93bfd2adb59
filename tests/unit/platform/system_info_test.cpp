/*
 * Checks that open_scratch_file always makes a fresh file of its own at the given name. Each row
 * of the table first plants something at that name, then opens, checks the outcome and cleans up,
 * so all rows share one name and run one after another.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace zuv::platform {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFile, IsAlwaysANewFileOfItsOwn) {
  test::TempDir dir;
  const fs::path name = dir.path() / "scratch.tmp";
  const fs::path precious = dir.path() / "precious.txt";
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool opens;
    std::function<void()> check;
  };
  std::vector<Case> cases = {
      {"nothing there", [] {}, true, [] {}},
      {"a file left by an earlier run",
       [&] { std::ofstream(name, std::ios::binary) << "old bytes"; }, true, [] {}},
      {"a folder", [&] { fs::create_directory(name); }, false,
       [&] { EXPECT_TRUE(fs::is_directory(name)); }},
  };
  // mingw's std::filesystem cannot make links, so these rows run on Linux.
  const std::vector<Case> links = {
      {"a link to another file",
       [&] {
         std::ofstream(precious, std::ios::binary) << "keep me";
         fs::create_symlink(precious, name);
       },
       false,
       [&] {
         EXPECT_EQ(test::read_file(precious), "keep me");
         EXPECT_TRUE(fs::is_symlink(name));
       }},
      {"a link to nowhere", [&] { fs::create_symlink(dir.path() / "target", name); }, false,
       [&] { EXPECT_FALSE(fs::exists(dir.path() / "target")); }},
  };
  // The two link rows are added only when the build is not for Windows, so the Windows build runs
  // just the first three rows.
  if (!ZUV_TEST_WINDOWS_BUILD) cases.insert(cases.end(), links.begin(), links.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    auto file = open_scratch_file(name);
    EXPECT_EQ(file.has_value(), c.opens) << (file ? "" : file.error());
    if (file) {
      // Empty and ours: what is written is what is read back.
      char byte = 0;
      // Reading a byte must fail before anything is written, which shows that a file left by an
      // earlier run was not reopened with its old bytes.
      EXPECT_FALSE((*file)->read_exact(&byte, 1));
      ASSERT_TRUE((*file)->write_all("Z", 1));
      ASSERT_TRUE((*file)->seek(0));
      ASSERT_TRUE((*file)->read_exact(&byte, 1));
      EXPECT_EQ(byte, 'Z');
      (*file)->remove();
    }
    c.check();
    std::error_code ignored;
    // Removing with an error code means a name that is already gone does not throw, and the name
    // is left free for the next row's plant.
    fs::remove(name, ignored);
    fs::remove(precious, ignored);
  }
}

}  // namespace
}  // namespace zuv::platform
