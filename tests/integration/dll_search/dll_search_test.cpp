#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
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

// Wine takes its own copy of a system DLL first unless told otherwise, and a
// program's loader takes that from the environment Wine itself was started
// with, not from its parent's: ctest sets WINEDLLOVERRIDES for this program and
// so for every copy it starts. Windows takes the one beside the program.
bool wine_takes_the_dll_beside_first(const std::string& dll) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) return true;
  const std::string overrides = platform::get_env("WINEDLLOVERRIDES").value_or("");
  std::string name;
  for (const char c : dll) name.push_back(static_cast<char>(std::tolower(c)));
  return overrides.find(name) != std::string::npos && overrides.find("=n,b") != std::string::npos;
}

// Runs a copy of `program` with `args` in a new folder beside the stand-in
// named `dll`; answers the exit code and whether the stand-in was loaded.
struct Outcome {
  int exit_code = -1;
  bool loaded = true;
};
Outcome run_beside(const fs::path& program, const std::vector<std::string>& args,
                   const std::string& dll) {
  test::TempDir dir;
  const fs::path copy = dir.path() / program.filename();
  fs::copy_file(program, copy);
  fs::copy_file(platform::path_from_utf8(ZUV_TEST_MARKER_DLL), dir.path() / (dll + ".dll"));
  platform::ProcessSpec spec;
  spec.program = platform::path_to_utf8(copy);
  spec.args = args;
  spec.out = platform::Stdio::kNull;
  Outcome run;
  EXPECT_TRUE(wine_takes_the_dll_beside_first(dll)) << "WINEDLLOVERRIDES must name " << dll;
  auto started = platform::spawn(spec);
  EXPECT_TRUE(started) << started.error();
  if (!started) return run;
  auto ended = (*started)->wait_with_output();
  EXPECT_TRUE(ended) << ended.error();
  if (ended) run.exit_code = ended->exit_code;
  run.loaded = fs::exists(dir.path() / (dll + ".dll.loaded"));
  return run;
}

TEST(DllSearch, NoDllBesideTheProgramIsLoadedAtItsStart) {
  for (const fs::path& program : programs()) {
    for (const std::string& dll : kSearchedDlls) {
      SCOPED_TRACE(program.filename().string() + " beside " + dll);
      // Refused after the start: the program has loaded what it imports.
      const Outcome run = run_beside(program, {"--port", "x"}, dll);
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_FALSE(run.loaded);
    }
  }
}

TEST(DllSearch, NoDllBesideTheProgramIsLoadedAtItsFirstCall) {
  // A delayed import is loaded at its first call, long after the start.
  for (const std::string& dll : {std::string("POWRPROF"), std::string("WINHTTP")}) {
    SCOPED_TRACE(dll);
    const Outcome run = run_beside(platform::path_from_utf8(ZUV_TEST_DLL_PROBE), {}, dll);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.loaded);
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
