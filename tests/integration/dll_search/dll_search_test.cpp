#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

// The DLLs the program imports that are not KnownDLLs: the loader would look
// for them in the program's folder first.
const std::vector<std::string> kSearchedDlls = {"POWRPROF", "WINHTTP", "MSWSOCK"};

std::vector<fs::path> programs() {
  std::vector<fs::path> found;
  std::string list = ZUV_TEST_PROGRAMS;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t bar = std::min(list.find('|', at), list.size());
    found.push_back(platform::path_from_utf8(list.substr(at, bar - at)));
    at = bar + 1;
  }
  return found;
}

TEST(DllSearch, TheStandInIsTakenWhenItIsLoaded) {
  // Without this the tests below could pass with a stand-in that never marks.
  test::TempDir dir;
  const fs::path copy = dir.path() / "zuvprobe.dll";
  fs::copy_file(platform::path_from_utf8(ZUV_TEST_MARKER_DLL), copy);
  HMODULE module = ::LoadLibraryW(copy.wstring().c_str());
  ASSERT_NE(module, nullptr);
  ::FreeLibrary(module);
  EXPECT_TRUE(fs::exists(dir.path() / "zuvprobe.dll.loaded"));
}

TEST(DllSearch, NoDllBesideTheProgramIsLoaded) {
  for (const fs::path& program : programs()) {
    for (const std::string& dll : kSearchedDlls) {
      SCOPED_TRACE(program.filename().string() + " beside " + dll);
      test::TempDir dir;
      const fs::path copy = dir.path() / program.filename();
      fs::copy_file(program, copy);
      fs::copy_file(platform::path_from_utf8(ZUV_TEST_MARKER_DLL), dir.path() / (dll + ".dll"));
      // Wine takes its own copy of a system DLL first unless told otherwise;
      // Windows takes the one beside the program.
      test::ScopedEnv native_first("WINEDLLOVERRIDES", dll + "=n,b");
      platform::ProcessSpec spec;
      spec.program = platform::path_to_utf8(copy);
      // Refused after the start: the program has loaded what it imports.
      spec.args = {"--port", "x"};
      spec.out = platform::Stdio::kNull;
      auto started = platform::spawn(spec);
      ASSERT_TRUE(started) << started.error();
      auto ended = (*started)->wait_with_output();
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->exit_code, 2);
      EXPECT_FALSE(fs::exists(dir.path() / (dll + ".dll.loaded")));
    }
  }
}

TEST(DllSearch, ALaterLoadByNameSearchesTheSystemFolderOnly) {
  // This program links the platform library too, so it limits its search as
  // the program does; the current folder would otherwise be searched.
  test::TempDir dir;
  fs::copy_file(platform::path_from_utf8(ZUV_TEST_MARKER_DLL), dir.path() / "zuvprobe.dll");
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  HMODULE module = ::LoadLibraryW(L"zuvprobe.dll");
  fs::current_path(was);
  if (module != nullptr) ::FreeLibrary(module);
  EXPECT_EQ(module, nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "zuvprobe.dll.loaded"));
}

}  // namespace
}  // namespace zuv
