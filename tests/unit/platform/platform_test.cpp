#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/replaceable_rules.h"
#include "support/fixed_clock.h"
#include "support/test_env.h"

#if ZUV_TEST_WINDOWS_BUILD
#include <windows.h>
// windows.h first: sddl.h relies on its types.
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zuv::platform {
namespace {

struct QuoteCase {
  std::vector<std::string> args;
  std::string expected;
};

TEST(RunOnOwnStack, RunsTheWorkToItsEndOnAnotherThreadWithTheStackAskedFor) {
  // 12 MiB on the stack: more than a default thread has on either build.
  constexpr std::size_t kLocal = 12 * 1024 * 1024;
  std::thread::id ran_on;
  unsigned sum = 0;
  const Status done = run_on_own_stack(16 * 1024 * 1024, [&] {
    ran_on = std::this_thread::get_id();
    volatile unsigned char big[kLocal];
    for (std::size_t i = 0; i < kLocal; i += 4096) big[i] = static_cast<unsigned char>(i >> 12);
    for (std::size_t i = 0; i < kLocal; i += 4096) sum += big[i];
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  unsigned expected = 0;
  for (std::size_t i = 0; i < kLocal; i += 4096) expected += static_cast<unsigned char>(i >> 12);
  EXPECT_EQ(sum, expected);
}

TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrUnescape) {
  const std::vector<QuoteCase> cases = {
      {{}, R"("prog")"},
      {{"plain"}, R"("prog" plain)"},
      {{""}, R"("prog" "")"},
      {{"two words"}, R"("prog" "two words")"},
      {{"tab\there"}, "\"prog\" \"tab\there\""},
      {{R"(say "hi")"}, R"("prog" "say \"hi\"")"},
      {{R"(a"b)"}, R"("prog" a\"b)"},
      {{R"(C:\dir\file)"}, R"("prog" C:\dir\file)"},
      {{R"(C:\my dir\)"}, R"("prog" "C:\my dir\\")"},
      {{R"(back\\"quote)"}, R"("prog" back\\\\\"quote)"},
      {{"-NoProfile", "-Command", "Write-Host 'x'"},
       R"("prog" -NoProfile -Command "Write-Host 'x'")"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(windows_command_line("prog", c.args), c.expected);
  }
}

TEST(WindowsTools, AreRecognisedByNameInAnyCaseWithOrWithoutExe) {
  for (const char* name : {"powershell", "PowerShell.exe", "powercfg", "certutil", "icacls",
                           "SHUTDOWN", "taskkill.EXE"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_windows_tool(name));
  }
  for (const char* name : {"pwsh", "bcdedit", "sh", ".exe", "powershell.exe.exe", "cmd"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_windows_tool(name));
  }
}

TEST(WindowsProgramFile, ABareNameIsASystemToolAndAPathStaysAsItIs) {
  const std::string sys = R"(C:\Windows\system32)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"powershell", R"(C:\Windows\system32\WindowsPowerShell\v1.0\powershell.exe)"},
      {"PowerShell.EXE", R"(C:\Windows\system32\WindowsPowerShell\v1.0\powershell.exe)"},
      {"shutdown", R"(C:\Windows\system32\shutdown.exe)"},
      {"taskkill.exe", R"(C:\Windows\system32\taskkill.exe)"},
      {"certutil.EXE", R"(C:\Windows\system32\certutil.EXE)"},
      // Not a tool of ours either, but a bare name never goes to the search.
      {"powershell.exe.exe", R"(C:\Windows\system32\powershell.exe.exe)"},
      {R"(C:\Users\me\Downloads\setup.exe)", R"(C:\Users\me\Downloads\setup.exe)"},
      {"Z:/build/zuv.exe", "Z:/build/zuv.exe"},
      {"/build/zuv.exe", "/build/zuv.exe"},
      {R"(\\host\share\tool.exe)", R"(\\host\share\tool.exe)"},
  };
  for (const auto& [program, file] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(windows_program_file(sys, program), file);
  }
}

class Spawn : public ::testing::Test {
 protected:
  test::ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
};

TEST_F(Spawn, ChildSeesEveryArgumentExactly) {
  const std::vector<std::string> args = {"-NoProfile", "", "-Command",
                                         R"(args;a "quoted" C:\dir\ back\\"slash 'single' ünï)"};
  ProcessSpec spec{"powershell", args};
  auto child = spawn(spec);
  ASSERT_TRUE(child) << child.error();
  auto output = (*child)->wait_with_output();
  ASSERT_TRUE(output) << output.error();
  std::string expected;
  for (const std::string& a : args) expected += "<" + a + ">\n";
  // The C runtime may write "\r\n"; compare the lines themselves.
  std::string out = output->out;
  std::erase(out, '\r');
  EXPECT_EQ(out, expected);
  EXPECT_EQ(output->exit_code, 0);
}

TEST_F(Spawn, ReportsExitStatusAndKeepsStreamsApart) {
  ProcessSpec spec{"powershell", {"-a", "-b", "-Command", "say:out;exit:3"}};
  spec.err = Stdio::kPipe;
  auto child = spawn(spec);
  ASSERT_TRUE(child) << child.error();
  auto output = (*child)->wait_with_output();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "out");
  EXPECT_EQ(output->err, "");
  EXPECT_EQ(output->exit_code, 3);
}

TEST_F(Spawn, MissingProgramFailsToStart) {
  auto child = spawn(ProcessSpec{"zuv-no-such-program-here", {}});
  ASSERT_FALSE(child);
  // The system's description alone, for callers to put into their own texts.
  EXPECT_FALSE(child.error().empty());
  EXPECT_EQ(child.error().find("zuv-no-such-program-here"), std::string::npos) << child.error();
  EXPECT_EQ(child.error().find("cannot start"), std::string::npos) << child.error();
  if (!ZUV_TEST_WINDOWS_BUILD) {
    EXPECT_EQ(child.error(), "No such file or directory");
  }
}

TEST(Environment, SetAndUnsetAreSeenByGetEnv) {
  {
    test::ScopedEnv env("ZUV_TEST_VARIABLE", std::string("valor ñ"));
    EXPECT_EQ(get_env("ZUV_TEST_VARIABLE"), "valor ñ");
  }
  EXPECT_EQ(get_env("ZUV_TEST_VARIABLE"), std::nullopt);
}

TEST(Environment, ExpandsReferencesToSetVariablesInAnyCase) {
  test::ScopedEnv root("ZUV_TEST_ROOT", std::string("C:\\Win dows"));
  test::ScopedEnv other("ZUV_TEST_OTHER", std::string("ñ"));
  test::ScopedEnv unset("ZUV_TEST_UNSET", std::nullopt);
  struct Case {
    std::string text, expanded;
  };
  const std::vector<Case> cases = {
      {"%ZUV_TEST_ROOT%\\system32\\x.exe", "C:\\Win dows\\system32\\x.exe"},
      {"%zuv_test_root%\\x.exe", "C:\\Win dows\\x.exe"},
      {"%ZUV_TEST_ROOT%%ZUV_TEST_OTHER%", "C:\\Win dowsñ"},
      {"%ZUV_TEST_UNSET%\\x.exe", "%ZUV_TEST_UNSET%\\x.exe"},
      // A reference that is kept as written ends at its closing mark, so the
      // mark opens nothing: "% %" is a reference to an unset " ".
      {"%ZUV_TEST_UNSET%ZUV_TEST_OTHER%", "%ZUV_TEST_UNSET%ZUV_TEST_OTHER%"},
      {"%ZUV_TEST_UNSET%%ZUV_TEST_OTHER%", "%ZUV_TEST_UNSET%ñ"},
      {"100% %ZUV_TEST_OTHER%", "100% %ZUV_TEST_OTHER%"},
      {"100%: %ZUV_TEST_OTHER%", "100%: %ZUV_TEST_OTHER%"},
      {"%ZUV_TEST_OTHER%100%", "ñ100%"},
      {"%ZUV_TEST_OTHER", "%ZUV_TEST_OTHER"},
      {"a%%b", "a%%b"},
      {"C:\\plain\\x.exe", "C:\\plain\\x.exe"},
      {"$ZUV_TEST_ROOT/x", "$ZUV_TEST_ROOT/x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_environment_references(c.text), c.expanded);
  }
}

TEST(Utf8FromUtf16, RefusesUnpairedSurrogatesOnly) {
  struct Case {
    std::u16string text;
    std::optional<std::string> utf8;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"sk-ant-123", "sk-ant-123"},
      {u"\u00f1\u20ac", "\xC3\xB1\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\uFFFD", "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t{0xD83D}), std::nullopt},
      {std::u16string{u'a', char16_t{0xDE00}}, std::nullopt},
      {std::u16string{char16_t{0xD83D}, u'a'}, std::nullopt},
      {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(utf8_from_utf16(c.text), c.utf8);
  }
}

TEST(Folders, LocalAppDataIsTheSystemsOnWindowsAndTheVariableOnLinux) {
  test::TempDir dir;
  std::optional<std::filesystem::path> with_variable;
  {
    test::ScopedEnv env("LOCALAPPDATA", path_to_utf8(dir.path()));
    with_variable = local_app_data_dir();
  }
  test::ScopedEnv unset("LOCALAPPDATA", std::nullopt);
  test::TempDir home;
  test::ScopedEnv home_env("HOME", path_to_utf8(home.path()));
  test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  const auto without_variable = local_app_data_dir();
  if (ZUV_TEST_WINDOWS_BUILD) {
    // The elevated program runs what it writes there: whoever starts it must
    // not be able to move the folder.
    ASSERT_TRUE(with_variable);
    EXPECT_NE(*with_variable, dir.path());
    EXPECT_EQ(with_variable, without_variable);
    EXPECT_TRUE(std::filesystem::is_directory(*with_variable));
  } else {
    EXPECT_EQ(with_variable, dir.path());
    // The user's state folder, never one under the shared temporary folder.
    EXPECT_EQ(without_variable, home.path() / ".local" / "state");
  }
}

#if !ZUV_TEST_WINDOWS_BUILD
// Without LOCALAPPDATA the Linux build keeps its local files in the user's
// state folder, one that no other user may have made first, swapped or
// entered; whatever stands under the shared temporary folder does not count.
TEST(Folders, LinuxLocalDataIsTheUsersOwnPrivateStateFolder) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& home)> prepare;
    std::optional<std::string> xdg_state_home;  // relative to the home when not absolute
    bool xdg_absolute;
    std::optional<std::filesystem::path> answer;  // relative to the home
  };
  namespace fs = std::filesystem;
  const auto none = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"~/.local/state, made", none, std::nullopt, false, fs::path(".local/state")},
      {"an absolute XDG_STATE_HOME, made", none, "xdg/state", true, fs::path("xdg/state")},
      {"a relative XDG_STATE_HOME is not taken", none, "xdg/state", false,
       fs::path(".local/state")},
      {"an existing folder of the user's is closed to others",
       [](const fs::path& home) {
         fs::create_directories(home / ".local" / "state");
         fs::permissions(home / ".local" / "state", fs::perms(0755));
       },
       std::nullopt, false, fs::path(".local/state")},
      {"a link is not taken",
       [](const fs::path& home) {
         fs::create_directories(home / "elsewhere");
         fs::create_directories(home / ".local");
         fs::create_directory_symlink(home / "elsewhere", home / ".local" / "state");
       },
       std::nullopt, false, std::nullopt},
      {"a file is not taken",
       [](const fs::path& home) {
         fs::create_directories(home / ".local");
         test::write_file(home / ".local" / "state", "x");
       },
       std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    test::TempDir tmp;
    // What another user could have made under the shared temporary folder.
    fs::create_directories(tmp.path() / "Zuv" / "instance");
    fs::permissions(tmp.path() / "Zuv", fs::perms::all);
    c.prepare(home.path());
    test::ScopedEnv local("LOCALAPPDATA", std::nullopt);
    test::ScopedEnv home_env("HOME", path_to_utf8(home.path()));
    test::ScopedEnv tmpdir("TMPDIR", path_to_utf8(tmp.path()));
    std::optional<std::string> xdg;
    if (c.xdg_state_home) {
      xdg = c.xdg_absolute ? path_to_utf8(home.path() / *c.xdg_state_home) : *c.xdg_state_home;
    }
    test::ScopedEnv state("XDG_STATE_HOME", xdg);
    const auto answered = local_app_data_dir();
    if (!c.answer) {
      EXPECT_EQ(answered, std::nullopt);
      continue;
    }
    EXPECT_EQ(answered, home.path() / *c.answer);
    struct stat info {};
    ASSERT_EQ(::lstat((home.path() / *c.answer).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    EXPECT_EQ(info.st_uid, ::getuid());
  }
}

TEST(Folders, LinuxLocalDataRefusesAStateFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  test::TempDir home;
  const std::filesystem::path state = home.path() / ".local" / "state";
  std::filesystem::create_directories(state);
  ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
  test::ScopedEnv local("LOCALAPPDATA", std::nullopt);
  test::ScopedEnv home_env("HOME", path_to_utf8(home.path()));
  test::ScopedEnv xdg("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(local_app_data_dir(), std::nullopt);
}
#endif

// The folders a test may move: the variable that names each on Windows (which
// the shipped program never reads) and on Linux, and its override.
struct FolderCase {
  const char* what;
  const char* windows_variable;
  const char* linux_variable;
  std::optional<std::filesystem::path> (*folder)();
  std::optional<std::filesystem::path> ReplaceableRules::*replacement;

  void install(std::optional<std::filesystem::path> folder) const {
    ReplaceableRules rules = replaceable_rules();
    rules.*replacement = std::move(folder);
    install_replaceable_rules(std::move(rules));
  }
};
const std::vector<FolderCase> kFolders = {
    {"roaming", "APPDATA", "XDG_DATA_HOME", &roaming_app_data_dir,
     &ReplaceableRules::roaming_app_data},
    {"local", "LOCALAPPDATA", "LOCALAPPDATA", &local_app_data_dir,
     &ReplaceableRules::local_app_data},
    {"profile", "USERPROFILE", "HOME", &user_profile_dir, &ReplaceableRules::user_profile},
};

TEST(Folders, EachIsTheSystemsOnWindowsWhateverTheEnvironmentSaysAndTheVariableOnLinux) {
  for (const FolderCase& c : kFolders) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const auto before = c.folder();
    const char* variable = ZUV_TEST_WINDOWS_BUILD ? c.windows_variable : c.linux_variable;
    test::ScopedEnv env(variable, path_to_utf8(dir.path()));
    const auto with_variable = c.folder();
    if (ZUV_TEST_WINDOWS_BUILD) {
      ASSERT_TRUE(with_variable);
      EXPECT_NE(*with_variable, dir.path());
      EXPECT_EQ(with_variable, before);
      EXPECT_TRUE(std::filesystem::is_directory(*with_variable));
    } else {
      EXPECT_EQ(with_variable, dir.path());
    }
  }
}

TEST(ReplaceableRules, AWaitIsTheLimitUnlessReplaced) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(WaitRule{}.wait_for(3), seconds(3));
  EXPECT_EQ(WaitRule{}.wait_for(2400), seconds(2400));
  EXPECT_EQ(WaitRule{milliseconds(250)}.wait_for(2400), milliseconds(250));
  EXPECT_EQ(WaitRule{milliseconds(0)}.wait_for(3), milliseconds(0));
}

TEST(Folders, AnInstalledFolderReplacesTheSystemsUntilTakenAway) {
  for (const FolderCase& c : kFolders) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::TempDir other;
    // The replacement wins over the variable too.
    test::ScopedEnv env(ZUV_TEST_WINDOWS_BUILD ? c.windows_variable : c.linux_variable,
                        path_to_utf8(other.path()));
    const auto before = c.folder();
    c.install(dir.path());
    const auto replaced = c.folder();
    c.install(std::nullopt);
    EXPECT_EQ(replaced, dir.path());
    EXPECT_EQ(c.folder(), before);
  }
  // Each replacement moves its own folder alone.
  test::TempDir dir;
  test::ScopedEnv home("HOME", path_to_utf8(dir.path()));
  const auto local = local_app_data_dir();
  const auto profile = user_profile_dir();
  {
    test::ScopedRoamingAppData replaced(dir.path());
    EXPECT_EQ(roaming_app_data_dir(), dir.path());
    EXPECT_EQ(local_app_data_dir(), local);
    EXPECT_EQ(user_profile_dir(), profile);
  }
}

TEST(CurrentUserSid, IsTheTokensUser) {
  const auto sid = current_user_sid();
  ASSERT_TRUE(sid);
  EXPECT_TRUE(sid->starts_with("S-1-")) << *sid;
#if ZUV_TEST_WINDOWS_BUILD
  // The text names the very SID of the process's token.
  PSID parsed = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(std::filesystem::path(*sid).wstring().c_str(), &parsed));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  ::CloseHandle(token);
  EXPECT_TRUE(::EqualSid(parsed, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
  ::LocalFree(parsed);
#else
  EXPECT_EQ(*sid, "S-1-22-1-" + std::to_string(::getuid()));
#endif
}

TEST(CurrentUserSid, TakesNothingFromTheEnvironment) {
  const auto sid = current_user_sid();
  test::ScopedEnv user("USERNAME", "Everyone");
  test::ScopedEnv domain("USERDOMAIN", "ELSEWHERE");
  EXPECT_EQ(current_user_sid(), sid);
}

TEST(Folders, TempAndExecutableExist) {
  EXPECT_TRUE(std::filesystem::is_directory(temp_dir()));
  auto exe = current_exe_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->stem(), "unit_platform");
  EXPECT_TRUE(std::filesystem::exists(*exe));
}

TEST(Folders, Utf8PathsRoundTrip) {
  const std::string name = "Zuv señal ✓";
  EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
}

TEST(ClockSeam, ReplacementIsSeenAndThenUndone) {
  auto fixed = test::FixedClock::at_ticks(42);
  {
    ScopedClock scoped(fixed);
    EXPECT_EQ(clock().utc_filetime_ticks(), 42);
  }
  // The system clock reads some time after 2020 (ticks since 1601).
  EXPECT_GT(clock().utc_filetime_ticks(), 132223104000000000);
}

}  // namespace
}  // namespace zuv::platform
