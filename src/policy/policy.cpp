/*
 * Checks a script line by line against a fixed table of deny rules. check_script_policy drops a
 * leading byte-order mark and cuts the text into lines; check_line normalises each line once and
 * tries every rule of kPolicyRules on it, adding one PolicyViolation per hit, so a single line can
 * give several. format_violations turns the results into display lines, and nothing is kept
 * between calls.
 */
#include "policy/policy.h"

#include <array>

#include "common/fill.h"
#include "text/text.h"

namespace zuv::policy {
namespace {

// The tests look at one normalised line: trimmed of Unicode white space and
// lower-cased with the full mapping, so "Kelvin sign" spellings and capitals
// meet the same lower-case patterns.
struct Line {
  // A view of the string check_line owns, valid only during that call; since that string is
  // lowered, every pattern must be written in lower case to match.
  std::string_view text;

  [[nodiscard]] bool has(std::string_view pattern) const {
    return text.find(pattern) != std::string_view::npos;
  }
  [[nodiscard]] bool starts(std::string_view pattern) const { return text.starts_with(pattern); }
  [[nodiscard]] bool ends(std::string_view pattern) const { return text.ends_with(pattern); }
  template <std::size_t N>
  [[nodiscard]] bool has_any(const std::array<std::string_view, N>& patterns) const {
    for (std::string_view p : patterns) {
      if (has(p)) return true;
    }
    return false;
  }
};

struct Rule {
  std::string_view code;
  std::string_view text;
  // A captureless lambda converts to this plain function pointer, so the whole table can be
  // constexpr.
  bool (*hits)(const Line&);
};

constexpr std::array<std::string_view, 4> kDeleteCommands = {"remove-item", "del ", "rd /s",
                                                             "rmdir /s"};
constexpr std::array<std::string_view, 3> kSystemFolders = {"c:\\windows", "c:\\users", " c:\\ "};
constexpr std::array<std::string_view, 4> kDownloaders = {"invoke-webrequest", "invoke-restmethod",
                                                          "net.webclient", "start-bitstransfer"};
constexpr std::array<std::string_view, 3> kExclusions = {"-exclusionpath", "-exclusionprocess",
                                                         "-exclusionextension"};

// Tried in this order; the order is also the order of hits within a line.
constexpr std::array<Rule, 13> kPolicyRules = {{
    {"DISK_FORMAT", "formateo de disco está prohibido",
     [](const Line& l) { return l.starts("format ") || l.has("format-volume"); }},
    {"MASS_DELETE", "borrado masivo de directorios de sistema/usuario está prohibido",
     [](const Line& l) {
       return l.has_any(kDeleteCommands) && (l.has_any(kSystemFolders) || l.ends("c:\\"));
     }},
    {"FIREWALL_IMMUTABLE", "desactivar el Firewall de Windows está prohibido",
     [](const Line& l) {
       return l.has("disable-netfirewallprofile") ||
              l.has("netsh advfirewall set allprofiles state off") ||
              (l.has("set-netfirewallprofile") && l.has("disabled"));
     }},
    {"DEFENDER_IMMUTABLE", "desactivar Windows Defender por completo está prohibido",
     [](const Line& l) {
       return l.has("disablerealtimemonitoring") ||
              (l.has("disable-windowsoptionalfeature") && l.has("defender")) ||
              (l.has("uninstall-windowsfeature") && l.has("defender"));
     }},
    {"BACKUP_IMMUTABLE", "borrar copias de seguridad/shadow copies está prohibido",
     [](const Line& l) { return l.has("vssadmin delete shadows") || l.has("wbadmin delete"); }},
    {"SECURE_WIPE", "borrado seguro irreversible está prohibido",
     [](const Line& l) { return l.has("cipher /w") || l.has("sdelete"); }},
    {"NETWORK_TOOL", "descarga/exfiltración de red no está permitida en scripts generados por IA",
     [](const Line& l) {
       // curl and wget count only as the first word of the line, while the PowerShell downloaders
       // count anywhere in it.
       return l.has_any(kDownloaders) || l.starts("curl ") || l.starts("curl.exe") ||
              l.starts("wget ");
     }},
    {"PRIVILEGE_ESCALATION", "crear usuarios o añadir a administradores está prohibido",
     [](const Line& l) {
       return (l.has("net user") && l.has("/add")) || l.has("new-localuser") ||
              (l.has("add-localgroupmember") && l.has("administrators")) ||
              (l.has("net localgroup administrators") && l.has("/add"));
     }},
    {"PERSISTENCE_TASK", "crear tareas programadas está prohibido",
     [](const Line& l) { return l.has("schtasks") && l.has("/create"); }},
    {"PERSISTENCE_REGISTRY", "añadir entradas de autoarranque vía registro está prohibido",
     [](const Line& l) { return l.has("reg add") && l.has("\\run"); }},
    {"DEFENDER_EXCLUSION", "añadir exclusiones de Windows Defender está prohibido",
     [](const Line& l) { return l.has("add-mppreference") && l.has_any(kExclusions); }},
    {"EXECUTION_POLICY_BYPASS", "relajar ExecutionPolicy de PowerShell está prohibido",
     [](const Line& l) {
       return l.has("set-executionpolicy") && (l.has("unrestricted") || l.has("bypass"));
     }},
    {"PERMISSION_WIDENING", "otorgar permisos amplios a 'Everyone' está prohibido",
     [](const Line& l) {
       // Besides "/grant", a ":f" anywhere in the line is enough once "icacls" and "everyone" are
       // both there.
       return l.has("icacls") && l.has("everyone") && (l.has("/grant") || l.has(":f"));
     }},
}};

constexpr std::string_view kLineLabel = "línea {}";
constexpr std::string_view kViolationLine = "[{}] {}";

void check_line(std::string_view raw, std::size_t index, std::vector<PolicyViolation>& out) {
  // Normalised once per line; every rule then tests the same lowered copy.
  const std::string lowered = text::to_lower(text::trim(raw));
  const Line line{lowered};
  for (const Rule& rule : kPolicyRules) {
    if (!rule.hits(line)) continue;
    // The label counts from 1: index 2 gives "línea 3: " followed by the rule text.
    std::string message = fill(kLineLabel, {std::to_string(index + 1)});
    message += ": ";
    message += rule.text;
    // No break after a hit: every matching rule adds its own violation, in table order.
    out.push_back(PolicyViolation{std::move(message), rule.code, index});
  }
}

}  // namespace

std::vector<PolicyViolation> check_script_policy(std::string_view script) {
  // PowerShell drops the byte-order mark that starts a script and runs what
  // follows it, so the first line is tested without it.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Only one mark, and only at the very start, is removed.
  if (script.starts_with(kByteOrderMark)) script.remove_prefix(kByteOrderMark.size());
  std::vector<PolicyViolation> found;
  std::size_t index = 0;
  // A line ends where PowerShell ends one: at "\r\n", "\n" or a lone "\r".
  while (!script.empty()) {
    // Example: "a\r\nb\rc" gives lines "a", "b", "c" at indexes 0, 1, 2; "a\n\nb" gives an empty
    // middle line.
    const std::size_t end = script.find_first_of("\r\n");
    check_line(script.substr(0, end), index++, found);
    // A last line without an ending is checked and ends the loop; a script ending in a line break
    // leaves nothing, so no empty last line is checked, and an empty script gives no lines.
    if (end == std::string_view::npos) break;
    // The bound check keeps a "\r" at the very end from reading past the text.
    const bool crlf = script[end] == '\r' && end + 1 < script.size() && script[end + 1] == '\n';
    script.remove_prefix(end + (crlf ? 2 : 1));
  }
  return found;
}

std::vector<std::string> format_violations(const std::vector<PolicyViolation>& violations) {
  std::vector<std::string> lines;
  lines.reserve(violations.size());
  for (const PolicyViolation& v : violations) {
    // Example: "[DISK_FORMAT] línea 1: formateo de disco está prohibido".
    lines.push_back(fill(kViolationLine, {v.code, v.message}));
  }
  return lines;
}

}  // namespace zuv::policy
