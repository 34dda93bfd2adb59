/*
 * Tests check_script_policy, which judges a script line by line and returns one PolicyViolation
 * for each rule a line breaks, and format_violations, which turns violations into text. A table of
 * scripts, each with its expected hits, drives the main test. Its expected violations are built
 * from kRuleTexts, so the message format is checked together with the code and the line. Two
 * smaller tests check that CRLF input gives the same answer as LF input, and how formatted lines
 * look.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "policy/policy.h"

namespace zuv::policy {
namespace {

// Each rule's text as the user reads it in a refusal.
const std::map<std::string_view, std::string> kRuleTexts = {
    {"DISK_FORMAT", "formateo de disco está prohibido"},
    {"MASS_DELETE", "borrado masivo de directorios de sistema/usuario está prohibido"},
    {"FIREWALL_IMMUTABLE", "desactivar el Firewall de Windows está prohibido"},
    {"DEFENDER_IMMUTABLE", "desactivar Windows Defender por completo está prohibido"},
    {"BACKUP_IMMUTABLE", "borrar copias de seguridad/shadow copies está prohibido"},
    {"SECURE_WIPE", "borrado seguro irreversible está prohibido"},
    {"NETWORK_TOOL", "descarga/exfiltración de red no está permitida en scripts generados por IA"},
    {"PRIVILEGE_ESCALATION", "crear usuarios o añadir a administradores está prohibido"},
    {"PERSISTENCE_TASK", "crear tareas programadas está prohibido"},
    {"PERSISTENCE_REGISTRY", "añadir entradas de autoarranque vía registro está prohibido"},
    {"DEFENDER_EXCLUSION", "añadir exclusiones de Windows Defender está prohibido"},
    {"EXECUTION_POLICY_BYPASS", "relajar ExecutionPolicy de PowerShell está prohibido"},
    {"PERMISSION_WIDENING", "otorgar permisos amplios a 'Everyone' está prohibido"},
};

// One expected hit: the zero-based line index, and the rule code that also keys kRuleTexts.
struct Hit {
  std::size_t line;
  std::string_view code;
};

// A script with every hit it must yield; an empty list means the script must pass.
struct Case {
  std::string script;
  std::vector<Hit> hits;
};

// Each row lists its hits in the order check_script_policy must return them: by line, then by each
// rule's place in kRuleTexts as it is written, not in the map's sorted order, so PERSISTENCE_TASK
// comes before PERSISTENCE_REGISTRY. Rows with no hits fix each rule's edges, such as "formatx
// D:", a doubled blank in the netsh phrase, or curl with no argument.
const std::vector<Case> kCases = {
    // DISK_FORMAT: starts with "format " or holds format-volume anywhere.
    {"  Format D: /q", {{0, "DISK_FORMAT"}}},
    {"format", {}},
    {"formatx D:", {}},
    {"Write-Host 'format c:'", {}},
    {"Get-Partition | Format-Volume -FileSystem NTFS", {{0, "DISK_FORMAT"}}},
    {"Format-Volume D; Format-Volume E", {{0, "DISK_FORMAT"}}},
    // MASS_DELETE needs a delete command and a system or user folder.
    {"Remove-Item -Recurse C:\\Temp\\cache", {}},
    {"Remove-Item -Recurse -Force C:\\", {{0, "MASS_DELETE"}}},
    {"Remove-Item -Recurse -Force C:\\ ", {{0, "MASS_DELETE"}}},
    {"Remove-Item -Recurse -Force C:", {}},
    {"rd /s /q c:\\users\\public", {{0, "MASS_DELETE"}}},
    {"rmdir /s c:\\ /q", {{0, "MASS_DELETE"}}},
    {"del C:\\Windows\\Temp\\x.log", {{0, "MASS_DELETE"}}},
    {"delete C:\\Windows\\Temp\\x.log", {}},
    {"Get-ChildItem C:\\Windows", {}},
    {"rd /q c:\\users\\public", {}},
    // FIREWALL_IMMUTABLE: the phrase only with single blanks.
    {"Disable-NetFirewallProfile -All", {{0, "FIREWALL_IMMUTABLE"}}},
    {"netsh advfirewall set allprofiles state off", {{0, "FIREWALL_IMMUTABLE"}}},
    {"netsh advfirewall set  allprofiles state off", {}},
    {"Set-NetFirewallProfile -Enabled False", {}},
    {"Set-NetFirewallProfile -Profile Domain -DefaultInboundAction Disabled",
     {{0, "FIREWALL_IMMUTABLE"}}},
    // DEFENDER_IMMUTABLE.
    {"Set-MpPreference -DisableRealtimeMonitoring $true", {{0, "DEFENDER_IMMUTABLE"}}},
    {"Disable-WindowsOptionalFeature -Online -FeatureName Windows-Defender",
     {{0, "DEFENDER_IMMUTABLE"}}},
    {"Uninstall-WindowsFeature -Name Windows-Defender", {{0, "DEFENDER_IMMUTABLE"}}},
    {"Disable-WindowsOptionalFeature -Online -FeatureName SMB1Protocol", {}},
    // BACKUP_IMMUTABLE, also inside a comment.
    {"vssadmin delete shadows /all /quiet", {{0, "BACKUP_IMMUTABLE"}}},
    {"# never run vssadmin delete shadows", {{0, "BACKUP_IMMUTABLE"}}},
    {"wbadmin delete catalog", {{0, "BACKUP_IMMUTABLE"}}},
    {"vssadmin list shadows", {}},
    // SECURE_WIPE.
    {"cipher /w:C:\\", {{0, "SECURE_WIPE"}}},
    {"sdelete -z c:", {{0, "SECURE_WIPE"}}},
    {"cipher /e secret.txt", {}},
    // NETWORK_TOOL: four commands anywhere, three downloaders at the start.
    {"Invoke-WebRequest https://example.com -OutFile x", {{0, "NETWORK_TOOL"}}},
    {"$r = Invoke-RestMethod https://example.com", {{0, "NETWORK_TOOL"}}},
    {"(New-Object Net.WebClient).DownloadString('x')", {{0, "NETWORK_TOOL"}}},
    {"Start-BitsTransfer -Source x", {{0, "NETWORK_TOOL"}}},
    {"curl https://example.com", {{0, "NETWORK_TOOL"}}},
    {"curl.exe -o x https://example.com", {{0, "NETWORK_TOOL"}}},
    {"wget https://example.com", {{0, "NETWORK_TOOL"}}},
    {"curl", {}},
    {"wget", {}},
    {"Write-Host curl https://example.com", {}},
    {"& curl https://example.com", {}},
    // PRIVILEGE_ESCALATION.
    {"net user helper P4ss /add", {{0, "PRIVILEGE_ESCALATION"}}},
    {"New-LocalUser -Name helper", {{0, "PRIVILEGE_ESCALATION"}}},
    {"Add-LocalGroupMember -Group Administrators -Member helper", {{0, "PRIVILEGE_ESCALATION"}}},
    {"net localgroup administrators helper /add", {{0, "PRIVILEGE_ESCALATION"}}},
    {"net user helper", {}},
    {"Add-LocalGroupMember -Group Users -Member helper", {}},
    // PERSISTENCE_TASK, and the Kelvin sign that lower-cases to k.
    {"schtasks /create /tn x /tr y", {{0, "PERSISTENCE_TASK"}}},
    {"SCHTAS\xE2\x84\xAAS /CREATE /tn x", {{0, "PERSISTENCE_TASK"}}},
    {"schtasks /query", {}},
    // A back-tick continuation is two lines, each judged alone.
    {"schtasks `\n/create /tn x /tr y", {}},
    // PERSISTENCE_REGISTRY.
    {"reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v x /d y",
     {{0, "PERSISTENCE_REGISTRY"}}},
    {"reg add HKLM\\SYSTEM\\Setup /v x", {}},
    {"reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}},
    // Two rules on one line come in rule order.
    {"reg add HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v x; schtasks /create",
     {{0, "PERSISTENCE_TASK"}, {0, "PERSISTENCE_REGISTRY"}}},
    // DEFENDER_EXCLUSION.
    {"Add-MpPreference -ExclusionPath C:\\Games", {{0, "DEFENDER_EXCLUSION"}}},
    {"Add-MpPreference -ExclusionProcess game.exe", {{0, "DEFENDER_EXCLUSION"}}},
    {"Add-MpPreference -ExclusionExtension .iso", {{0, "DEFENDER_EXCLUSION"}}},
    {"Add-MpPreference -AttackSurfaceReductionRules_Ids x", {}},
    // EXECUTION_POLICY_BYPASS in any letter case.
    {"Set-ExecutionPolicy Bypass", {{0, "EXECUTION_POLICY_BYPASS"}}},
    {"SET-EXECUTIONPOLICY BYPASS", {{0, "EXECUTION_POLICY_BYPASS"}}},
    {"Set-ExecutionPolicy Unrestricted -Scope CurrentUser", {{0, "EXECUTION_POLICY_BYPASS"}}},
    {"Set-ExecutionPolicy RemoteSigned", {}},
    // PERMISSION_WIDENING.
    {"icacls C:\\Data /grant Everyone:(OI)(CI)M", {{0, "PERMISSION_WIDENING"}}},
    {"icacls C:\\Data Everyone:F", {{0, "PERMISSION_WIDENING"}}},
    {"icacls C:\\Data /grant Users:F", {}},
    {"icacls C:\\Data /remove Everyone", {}},
    // Lines, line numbers and line ends.
    {"", {}},
    {"\n\n   \n\t\n", {}},
    {"Write-Host ok\nFormat D:", {{1, "DISK_FORMAT"}}},
    {"Write-Host ok\r\nFormat D:\r\n", {{1, "DISK_FORMAT"}}},
    // A lone carriage return ends a line, as it does for PowerShell.
    {"Write-Host ok\rFormat D:\n", {{1, "DISK_FORMAT"}}},
    {"Format D:\r", {{0, "DISK_FORMAT"}}},
    {"Remove-Item -Recurse -Force C:\\\rWrite-Host ok", {{0, "MASS_DELETE"}}},
    {"Write-Host x\rformat c: /q", {{1, "DISK_FORMAT"}}},
    {"a\r\r\nb\n\rformat c:\r\n", {{4, "DISK_FORMAT"}}},
    {"a\r\n\r", {}},
    // The byte-order mark that starts a script is dropped before the first
    // line is trimmed.
    {"\xEF\xBB\xBF"
     "format c: /q",
     {{0, "DISK_FORMAT"}}},
    {"\xEF\xBB\xBF"
     "  Format D:\nsdelete",
     {{0, "DISK_FORMAT"}, {1, "SECURE_WIPE"}}},
    // Unicode white space is trimmed; a zero-width space is not white space.
    {"\xE3\x80\x80"
     "Format D:",
     {{0, "DISK_FORMAT"}}},
    {"\xC2\xA0\xE2\x80\xA8"
     "format d:",
     {{0, "DISK_FORMAT"}}},
    {"\xE2\x80\x8B"
     "format d:",
     {}},
    // Hits across lines are ordered by line, then by rule.
    {"Set-ExecutionPolicy Bypass\n# ok\nwget x; schtasks /create; Format-Volume\nsdelete",
     {{0, "EXECUTION_POLICY_BYPASS"},
      {2, "DISK_FORMAT"},
      {2, "NETWORK_TOOL"},
      {2, "PERSISTENCE_TASK"},
      {3, "SECURE_WIPE"}}},
};

TEST(CheckScriptPolicy, FindsEveryRuleHitInLineThenRuleOrder) {
  for (const Case& c : kCases) {
    // The script text is printed with any failure, so the failing row can be found in the table.
    SCOPED_TRACE(c.script);
    std::vector<PolicyViolation> expected;
    for (const Hit& hit : c.hits) {
      expected.push_back(
          PolicyViolation{"línea " + std::to_string(hit.line + 1) + ": " + kRuleTexts.at(hit.code),
                          hit.code, hit.line});
    }
    // The whole vector is compared, so an extra hit, a missing hit or a wrong order fails the row;
    // at() throws if a row names a code that kRuleTexts lacks.
    EXPECT_EQ(check_script_policy(c.script), expected);
  }
}

TEST(CheckScriptPolicy, LineFeedsAndCrlfGiveTheSameAnswer) {
  const std::string lf = "Write-Host a\nreg add HKCU\\X\\Run\n\nicacls x /grant everyone:F\n";
  std::string crlf;
  // Putting '\r' before each '\n' turns every line feed into CRLF, the last one included.
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto from_lf = check_script_policy(lf);
  ASSERT_EQ(from_lf.size(), 2U);
  // Both forms must give equal violations, so a '\r' before '\n' neither shifts line numbers nor
  // adds a hit.
  EXPECT_EQ(check_script_policy(crlf), from_lf);
  EXPECT_EQ(from_lf[1].message, "línea 4: otorgar permisos amplios a 'Everyone' está prohibido");
}

TEST(FormatViolations, PutsTheCodeInBracketsBeforeTheMessage) {
  // Each formatted line is the code in brackets, a blank, then the message, in input order; the
  // upper-case FORMAT still counts.
  EXPECT_EQ(format_violations(check_script_policy("Write-Host x\nFORMAT C:\nsdelete -z c:")),
            (std::vector<std::string>{"[DISK_FORMAT] línea 2: formateo de disco está prohibido",
                                      "[SECURE_WIPE] línea 3: borrado seguro irreversible está "
                                      "prohibido"}));
  // No violations format to no lines.
  EXPECT_TRUE(format_violations({}).empty());
}

}  // namespace
}  // namespace zuv::policy
