/*
 * Tests the update-writing helpers, one set per platform. On non-Windows builds it tests
 * replace_executable, which swaps new program bytes in at an executable's path by way of a staged
 * name beside it. On Windows it tests write_held_installer, which writes an installer into an
 * updates folder and returns an object that holds it. The tests check the bytes written, the mode
 * or access list, what happens when something already stands at the staged or target name, and
 * which failure is reported.
 */
#include "platform/update_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_env.h"

#if ZUV_TEST_WINDOWS_BUILD
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace zuv::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, because the iterator range is then empty.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

#if !ZUV_TEST_WINDOWS_BUILD

TEST(ReplaceExecutable, PutsTheNewProgramInPlaceWithNothingBesideIt) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "zuv";
  std::ofstream(exe) << "old program";
  ASSERT_TRUE(replace_executable(exe, "new program"));
  EXPECT_EQ(read(exe), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(exe.c_str(), &info), 0);
  // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(dir.path() / "zuv.update"));
}

TEST(ReplaceExecutable, NeverWritesThroughWhatStandsAtTheStagedName) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "zuv";
  const fs::path victim = dir.path() / "victim";
  std::ofstream(exe) << "old program";
  std::ofstream(victim) << "keep me";
  // A link is planted at the staged name. It must be replaced rather than followed, so victim
  // keeps its bytes and exe ends up a plain file.
  fs::create_symlink(victim, dir.path() / "zuv.update");
  ASSERT_TRUE(replace_executable(exe, "new program"));
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_EQ(read(exe), "new program");
  EXPECT_FALSE(fs::is_symlink(exe));
}

TEST(ReplaceExecutable, NamesTheFailingStepAndLeavesNothingBehind) {
  test::TempDir dir;
  // A folder with something in it cannot be renamed over.
  const fs::path folder = dir.path() / "zuv";
  fs::create_directories(folder / "inside");
  auto over_folder = replace_executable(folder, "new program");
  ASSERT_FALSE(over_folder);
  // A failed rename is reported as kReplace, and the staged file beside the folder is still
  // removed.
  EXPECT_EQ(over_folder.error().step, ReplaceStep::kReplace);
  EXPECT_FALSE(over_folder.error().description.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "zuv.update"));

  // When the parent folder is missing, the staged file cannot even be written, so the failure is
  // reported as kWrite.
  auto nowhere = replace_executable(dir.path() / "missing" / "zuv", "new program");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().step, ReplaceStep::kWrite);
}

#else

// The folder's access list as SDDL text.
std::wstring access_list(const fs::path& folder) {
  // The call allocates the descriptor, which is freed with LocalFree after conversion. Each
  // failure returns a fixed marker text, so a comparison against kAdminOnly fails visibly.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return L"unreadable";
  }
  wchar_t* text = nullptr;
  std::wstring out = L"unconvertible";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &text,
          nullptr)) {
    out = text;
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return out;
}

constexpr wchar_t kAdminOnly[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Wine keeps no access list it is given for a file: it answers one made up
// from the Unix owner and mode, so there only what it can show is checked.
bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WriteHeldInstaller, WritesIntoAnAdministratorsOnlyFolderNewOrFound) {
  test::TempDir dir;
  const fs::path made = dir.path() / "made" / "updates";
  const fs::path found = dir.path() / "found" / "updates";
  fs::create_directories(found);
  const bool lists_kept = !under_wine();
  if (lists_kept) {
    // The found folder must start with a different list, so a match afterwards shows that the call
    // rewrote its list.
    ASSERT_NE(access_list(found), kAdminOnly);
  }
  // The same call must work both for a folder it has to create and for one that already exists.
  for (const fs::path& folder : {made, found}) {
    SCOPED_TRACE(folder.string());
    auto held = write_held_installer(folder, "setup.exe", "MZ installer");
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ((*held)->path(), folder / "setup.exe");
    EXPECT_EQ(read((*held)->path()), "MZ installer");
    EXPECT_TRUE(fs::is_directory(folder));
    if (lists_kept) {
      EXPECT_EQ(access_list(folder), kAdminOnly);
    }
  }
}

TEST(WriteHeldInstaller, NobodyCanWriteRenameOrDeleteTheFileWhileItIsHeld) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "updates";
  auto held = write_held_installer(folder, "setup.exe", "MZ installer");
  ASSERT_TRUE(held) << held.error();
  const fs::path file = (*held)->path();
  // Asking for every share mode shows that the refusal comes from how the held handle was opened,
  // not from this handle.
  HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_FALSE(::DeleteFileW(file.c_str()));
  EXPECT_FALSE(::MoveFileW(file.c_str(), (folder / "other.exe").c_str()));
  // Reading, as the installer's start does, is allowed.
  EXPECT_EQ(read(file), "MZ installer");
  // Releasing the held object drops its hold, after which the delete succeeds.
  held->reset();
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
}

TEST(WriteHeldInstaller, RefusesWhatIsNotAPlainFolderOrFile) {
  test::TempDir dir;
  // A file where the folder should be.
  const fs::path not_a_folder = dir.path() / "a" / "updates";
  fs::create_directories(not_a_folder.parent_path());
  std::ofstream(not_a_folder) << "planted";
  auto refused = write_held_installer(not_a_folder, "setup.exe", "MZ installer");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is not a folder"), std::string::npos) << refused.error();
  // The planted file must keep its text, so the refusal came before anything was written.
  EXPECT_EQ(read(not_a_folder), "planted");

  // A folder where the installer should be.
  const fs::path folder = dir.path() / "b" / "updates";
  fs::create_directories(folder / "setup.exe");
  auto blocked = write_held_installer(folder, "setup.exe", "MZ installer");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
  // A folder that takes the installer's name blocks the call, and that folder is left standing.
  EXPECT_TRUE(fs::is_directory(folder / "setup.exe"));
}

#endif

}  // namespace
}  // namespace zuv::platform
