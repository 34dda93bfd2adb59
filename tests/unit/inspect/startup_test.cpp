#include "inspect/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "inspect/texts.h"
#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::inspect {
namespace {

TEST(StartupExecutable, QuotedPathOrFirstWord) {
  struct Case {
    std::string command;
    std::optional<std::string> executable;
  };
  const std::vector<Case> cases = {
      {R"("C:\Program Files\App\app.exe" --tray)", R"(C:\Program Files\App\app.exe)"},
      {R"("C:\No End\app.exe --min)", R"(C:\No End\app.exe --min)"},
      {R"("")", ""},
      {R"(")", ""},
      {R"(C:\Tools\tool.exe /background)", R"(C:\Tools\tool.exe)"},
      {"C:\\x.exe\u3000arg", "C:\\x.exe"},
      {"%windir%\\system32\\x.exe -a", "%windir%\\system32\\x.exe"},
      {"notepad", "notepad"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(startup_executable(c.command), c.executable);
  }
}

TEST(StartupTrust, FileTestFirstThenNeverTouchThenSafe) {
  struct Case {
    std::string name;
    std::string command;
    bool missing;
    StartupTrust trust;
  };
  const std::vector<Case> cases = {
      {"OneDrive", R"(C:\x.exe)", true, StartupTrust::kOrphan},
      {"ONEdRIVE", R"(C:\x.exe)", false, StartupTrust::kNeverTouch},
      {"Sync", R"(C:\Program Files\Dropbox\Client\d.exe)", false, StartupTrust::kNeverTouch},
      {"Adobe UPDATER Startup", R"(C:\a.exe)", false, StartupTrust::kSafe},
      {"Bluetooth Epson helper", R"(C:\b.exe)", false, StartupTrust::kNeverTouch},
      {"Epson status", R"(C:\e.exe)", false, StartupTrust::kSafe},
      {"Spotify", R"(C:\s.exe)", false, StartupTrust::kReview},
      // The keyword may span the name and the command through the joining space.
      {"Google", "Drive", false, StartupTrust::kNeverTouch},
      {"İBUS", "x", false, StartupTrust::kReview},
      {"ΙBUS", "x", false, StartupTrust::kReview},
      {"IBUS", "x", false, StartupTrust::kNeverTouch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.command);
    EXPECT_EQ(startup_trust(c.name, c.command, c.missing), c.trust);
  }
}

TEST(StartupTrust, KeywordListsAreTheirGoldenBytes) {
  // Each list as its lines, in order: a word dropped, added, moved or
  // misspelt changes how an entry is judged.
  const auto lines = [](const auto& words) {
    std::string out;
    for (std::string_view word : words) out += std::string(word) + "\n";
    return out;
  };
  EXPECT_EQ(lines(texts::kNeverTouchKeywords),
            "defender\nmsmpeng\nantivirus\navast\navg\nbitdefender\nkaspersky\neset\n"
            "malwarebytes\nnorton\nmcafee security\nonedrive\ndropbox\ngoogle drive\n"
            "googledrive\nbox sync\nnextcloud\nnordvpn\nexpressvpn\nopenvpn\nwireguard\n"
            "protonvpn\nsurfshark\nrealtek hd audio\nravcpl\nnahimic\naudio enhancer\n"
            "nvidia container\nnvidia tray\namd software\nintel graphics\nlogitech\n"
            "razer synapse\nsteelseries\ncorsair\nnetworkmanager\nnm-applet\npulseaudio\n"
            "pipewire\nwireplumber\nibus\nfcitx\nbluetooth\n");
  EXPECT_EQ(lines(texts::kSafeKeywords),
            "adobe updater\nadobe arm\nadobereader_de\njusched\nsunjavaupdatesched\n"
            "hp support assistant\ndell supportassist\nlenovo vantage\nasus giftbox\n"
            "msi center\nrealtek update\nskypeupdate\ngoogleupdate\nmcupdate\nepson\n"
            "canon my printer\nbrother status monitor\nqttask\n");
}

TEST(StartupItems, ParsesLinesInOrder) {
  const std::set<std::string> existing = {R"(C:\Program Files\Vendor\tray app.exe)",
                                          R"(C:\Tools\sync.exe)"};
  const auto file_exists = [&](const std::string& path) { return existing.contains(path); };
  const std::string output =
      " Tray App |\"C:\\Program Files\\Vendor\\tray app.exe\" -silent| HKLM\\SOFTWARE\\Run \r\n"
      "no bars at all\n"
      "one|bar only\n"
      "  |C:\\x.exe|HKCU\n"
      "Old Tool|%ProgramFiles%\\old.exe|Startup|Folder|extra\n"
      "Empty Command||Common Startup\n"
      "Sync|C:\\Tools\\sync.exe|a|b\n"
      "Sync|C:\\Tools\\sync.exe|a|b\n";
  const std::vector<StartupItem> items = parse_startup_items(output, file_exists);
  ASSERT_EQ(items.size(), 5U);

  EXPECT_EQ(items[0], (StartupItem{"HKLM\\SOFTWARE\\Run::Tray App", "Tray App",
                                   "\"C:\\Program Files\\Vendor\\tray app.exe\" -silent",
                                   "HKLM\\SOFTWARE\\Run", StartupTrust::kReview, true, true}));
  EXPECT_EQ(items[1].location, "Startup|Folder|extra");
  EXPECT_EQ(items[1].trust, StartupTrust::kOrphan);
  EXPECT_FALSE(items[1].exists_on_disk);
  EXPECT_EQ(items[2].name, "Empty Command");
  EXPECT_TRUE(items[2].exists_on_disk);
  EXPECT_EQ(items[2].trust, StartupTrust::kReview);
  EXPECT_EQ(items[3].id, "a|b::Sync");
  EXPECT_EQ(items[3], items[4]);
  EXPECT_EQ(
      json::write_compact(items[2]),
      R"({"id":"Common Startup::Empty Command","name":"Empty Command","command":"",)"
      R"("location":"Common Startup","trust":"Review","enabled":true,"exists_on_disk":true})");
}

TEST(StartupItems, TheFileTestTakesThePathAsWritten) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "app.exe";
  std::ofstream(file) << "x";
  const std::string file_text = platform::path_to_utf8(file);
  EXPECT_TRUE(is_existing_file(file_text));
  EXPECT_FALSE(is_existing_file(platform::path_to_utf8(dir.path())));  // a folder
  EXPECT_FALSE(is_existing_file(file_text + ".missing"));
  EXPECT_FALSE(is_existing_file(""));
  {
    test::ScopedEnv variable("ZUV_TEST_APP_DIR", platform::path_to_utf8(dir.path()));
    EXPECT_FALSE(is_existing_file("%ZUV_TEST_APP_DIR%\\app.exe"));
    EXPECT_FALSE(is_existing_file("$ZUV_TEST_APP_DIR/app.exe"));
  }
  const auto items = parse_startup_items(
      "Folder|\"" + platform::path_to_utf8(dir.path()) + "\"|HKCU", is_existing_file);
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].trust, StartupTrust::kOrphan);
}

TEST(StartupItems, TheFourthFieldIsTheSwitchState) {
  struct Case {
    std::string line;
    std::string location;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"A|C:\\a.exe|HKLM\\Run|3", "HKLM\\Run", false},
      {"A|C:\\a.exe|HKLM\\Run|1", "HKLM\\Run", false},
      {"A|C:\\a.exe|HKLM\\Run|255", "HKLM\\Run", false},
      {"A|C:\\a.exe|HKLM\\Run|2", "HKLM\\Run", true},
      {"A|C:\\a.exe|HKLM\\Run|0", "HKLM\\Run", true},
      {"A|C:\\a.exe|HKLM\\Run|6", "HKLM\\Run", true},
      {"A|C:\\a.exe|HKLM\\Run|", "HKLM\\Run", true},
      {"A|C:\\a.exe|HKLM\\Run| 3 \r", "HKLM\\Run", false},
      {"A|C:\\a.exe|HKLM\\Run", "HKLM\\Run", true},
      {"A|C:\\a.exe|Startup|Folder|3", "Startup|Folder", false},
      {"A|C:\\a.exe|Startup|Folder", "Startup|Folder", true},
      {"A|C:\\a.exe|Startup|3x", "Startup|3x", true},
  };
  const auto exists = [](const std::string&) { return true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto items = parse_startup_items(c.line, exists);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].location, c.location);
    EXPECT_EQ(items[0].id, c.location + "::A");
    EXPECT_EQ(items[0].enabled, c.enabled);
  }
}

TEST(StartupItems, VariablesAreExpandedBeforeTheFileTest) {
  test::ScopedEnv root("ZUV_TEST_WINDIR", std::string("C:\\Windows"));
  test::ScopedEnv unset("ZUV_TEST_NOT_SET", std::nullopt);
  struct Case {
    std::string command;
    std::string tested;
    StartupTrust trust;
  };
  const std::set<std::string> existing = {"C:\\Windows\\system32\\SecurityHealthSystray.exe"};
  const std::vector<Case> cases = {
      {"%ZUV_TEST_WINDIR%\\system32\\SecurityHealthSystray.exe",
       "C:\\Windows\\system32\\SecurityHealthSystray.exe", StartupTrust::kReview},
      {"\"%zuv_test_windir%\\system32\\SecurityHealthSystray.exe\" /s",
       "C:\\Windows\\system32\\SecurityHealthSystray.exe", StartupTrust::kReview},
      {"%ZUV_TEST_WINDIR%\\system32\\gone.exe", "C:\\Windows\\system32\\gone.exe",
       StartupTrust::kOrphan},
      {"%ZUV_TEST_NOT_SET%\\system32\\SecurityHealthSystray.exe",
       "%ZUV_TEST_NOT_SET%\\system32\\SecurityHealthSystray.exe", StartupTrust::kOrphan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> tested;
    const auto file_exists = [&](const std::string& path) {
      tested.push_back(path);
      return existing.contains(path);
    };
    const auto items = parse_startup_items("Tray|" + c.command + "|HKLM\\Run|", file_exists);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(tested, std::vector<std::string>{c.tested});
    EXPECT_EQ(items[0].trust, c.trust);
    EXPECT_EQ(items[0].exists_on_disk, c.trust != StartupTrust::kOrphan);
    // The command is reported as the query printed it.
    EXPECT_EQ(items[0].command, c.command);
  }

  // Through the real file test: a variable naming a folder that holds the file.
  test::TempDir dir;
  std::ofstream(dir.path() / "app.exe") << "x";
  test::ScopedEnv apps("ZUV_TEST_APP_DIR", platform::path_to_utf8(dir.path()));
  const std::string sep = ZUV_TEST_WINDOWS_BUILD ? "\\" : "/";
  const auto items = parse_startup_items("App|%ZUV_TEST_APP_DIR%" + sep +
                                             "app.exe|HKCU\\Run|\nGone|%ZUV_TEST_APP_DIR%" + sep +
                                             "gone.exe|HKCU\\Run|\n",
                                         is_existing_file);
  ASSERT_EQ(items.size(), 2U);
  EXPECT_TRUE(items[0].exists_on_disk);
  EXPECT_EQ(items[0].trust, StartupTrust::kReview);
  EXPECT_FALSE(items[1].exists_on_disk);
  EXPECT_EQ(items[1].trust, StartupTrust::kOrphan);
}

TEST(StartupSwitch, FillsHiveSubkeyStateAndQuotedName) {
  struct Case {
    std::string id;
    bool enabled;
    std::string hive, subkey, state, name;
  };
  const std::vector<Case> cases = {
      {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run::Tray", false, "HKLM", "Run",
       "0x03", "Tray"},
      {"hklm\\run::Tray", true, "HKLM", "Run", "0x02", "Tray"},
      {"HKU\\S-1-5-21-1\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run::Bob's App", false,
       "HKCU", "Run", "0x03", "Bob''s App"},
      {"Startup Folder::Link \u2019quoted\u2019", true, "HKCU", "StartupFolder", "0x02",
       "Link \u2019\u2019quoted\u2019\u2019"},
      {"Common Startup Folder (HKLM)::Name::With::Colons", false, "HKLM", "StartupFolder", "0x03",
       "Name::With::Colons"},
      {"startup folder::x", true, "HKCU", "Run", "0x02", "x"},
      {"Startup::Send to OneNote", false, "HKCU", "StartupFolder", "0x03", "Send to OneNote"},
      {"Common Startup::Zoom", false, "HKLM", "StartupFolder", "0x03", "Zoom"},
      {"startup::x", true, "HKCU", "Run", "0x02", "x"},
      {"Startup Menu::x", true, "HKCU", "Run", "0x02", "x"},
      {"Common Startup (x86)::x", true, "HKCU", "Run", "0x02", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto script = startup_switch_script(c.id, c.enabled);
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(*script,
              "$path = '" + c.hive +
                  ":\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\" +
                  c.subkey +
                  "'; if (!(Test-Path $path)) { New-Item -Path $path -Force | Out-Null }; "
                  "$bytes = [byte[]](" +
                  c.state + ",0,0,0,0,0,0,0,0,0,0,0); Set-ItemProperty -Path $path -Name '" +
                  c.name + "' -Value $bytes -Type Binary -ErrorAction Stop; Write-Output OK");
  }
}

TEST(StartupSwitch, AnIdWithoutSeparatorIsRefused) {
  for (bool enabled : {true, false}) {
    auto script = startup_switch_script("HKCU:Run:Tray", enabled);
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error(), "Id de programa de inicio inválido: HKCU:Run:Tray");
    auto toggled = toggle_startup_item("HKCU:Run:Tray", enabled);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "Id de programa de inicio inválido: HKCU:Run:Tray");
  }
}

}  // namespace
}  // namespace zuv::inspect
