/*
 * Lists the logon programs and flips their switches. parse_startup_items reads the startup query's
 * lines into items, classes each with startup_trust and tests its executable through the FileTest
 * it is given, which scan_startup_items sets to is_existing_file. An item's id joins location and
 * name with "::". toggle_startup_item hands that id to startup_switch_script, which splits it
 * back, asks startup_approved_key for the hive and subkey, and fills the write script. The query
 * script must choose the same key for a location, or a switch written here is not read back.
 */
#include "inspect/startup.h"
#include "common/fill.h"

#include "core/process.h"
#include "core/quoting.h"
#include "inspect/texts.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "text/text.h"

namespace zuv::inspect {
namespace {

constexpr std::uint64_t kStartupLimitSecs = 8;
constexpr std::string_view kIdSeparator = "::";

bool has_part(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Plain substring tests, so a keyword also matches inside a longer word; stops at the first hit.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (has_part(text, word)) return true;
  }
  return false;
}

struct SplitId {
  std::string_view location;
  std::string_view name;
};

// Cuts at the first "::", so "Startup::Tool" gives location "Startup" and name "Tool", and a name
// that holds "::" stays whole; nothing when the id has none.
std::optional<SplitId> split_id(std::string_view id) {
  const std::size_t at = id.find(kIdSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return SplitId{id.substr(0, at), id.substr(at + kIdSeparator.size())};
}

struct LocationAndState {
  std::string_view location;
  std::string_view state;
};

// The location runs to the last "|" when what follows it is a state (empty or
// decimal digits); otherwise the line has no state and the location keeps
// every further "|".
LocationAndState split_state(std::string_view rest) {
  const std::size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos) return {rest, {}};
  // A state of only white space trims to empty, so "HKCU\Run| " gives location "HKCU\Run" and an
  // empty state, which counts as on.
  const std::string_view state = text::trim(rest.substr(bar + 1));
  for (char c : state) {
    if (c < '0' || c > '9') return {rest, {}};
  }
  return {rest.substr(0, bar), state};
}

// Whether a state (empty, or the decimal first byte of the entry's
// StartupApproved value) leaves the entry on. Explorer reads an odd first byte
// as switched off; this program writes 3 to switch off and 2 to switch on.
bool state_is_on(std::string_view state) { return state.empty() || (state.back() - '0') % 2 == 0; }

}  // namespace

std::optional<std::string> startup_executable(std::string_view command) {
  if (command.empty()) return std::nullopt;
  // A quoted path keeps its inner spaces; an unclosed quote runs to the end, and "\"\"" gives an
  // empty path, which is still tested.
  if (command.front() == '"') {
    const std::string_view rest = command.substr(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  std::size_t end = 0;
  while (end < command.size()) {
    const text::Utf8Char c = text::decode_utf8_char(command.substr(end));
    // Bytes that do not decode as UTF-8 never end the word; only a valid white-space code point
    // does, so non-ASCII spaces split too.
    if (c.valid && text::is_white_space(c.code_point)) break;
    end += c.size;
  }
  return std::string(command.substr(0, end));
}

StartupTrust startup_trust(std::string_view name, std::string_view command,
                           bool executable_missing) {
  if (executable_missing) return StartupTrust::kOrphan;
  std::string haystack(name);
  haystack += ' ';
  haystack += command;
  const std::string lowered = text::to_lower(haystack);
  // NeverTouch is checked before Safe, so an entry that matches words of both lists is NeverTouch,
  // and Orphan above wins over every keyword.
  if (contains_any(lowered, texts::kNeverTouchKeywords)) return StartupTrust::kNeverTouch;
  if (contains_any(lowered, texts::kSafeKeywords)) return StartupTrust::kSafe;
  return StartupTrust::kReview;
}

bool is_existing_file(const std::string& path) {
  return platform::target_type(platform::path_from_utf8(path)) == platform::EntryType::kFile;
}

std::vector<StartupItem> parse_startup_items(std::string_view output, const FileTest& file_exists) {
  std::vector<StartupItem> items;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line needs no trailing newline, and a blank line fails the bar test below and is
    // skipped.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t first = line.find('|');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find('|', first + 1);
    if (second == std::string_view::npos) continue;

    StartupItem item;
    item.name = std::string(text::trim(line.substr(0, first)));
    if (item.name.empty()) continue;
    item.command = std::string(text::trim(line.substr(first + 1, second - first - 1)));
    const LocationAndState rest = split_state(line.substr(second + 1));
    item.location = std::string(text::trim(rest.location));

    const std::optional<std::string> executable = startup_executable(item.command);
    const bool passed =
        executable && file_exists(platform::expand_environment_references(*executable));
    // An empty command has no executable to test, so the entry counts as present and is never
    // Orphan; only a taken executable that fails the test is missing.
    item.exists_on_disk = !executable || passed;
    item.trust = startup_trust(item.name, item.command, executable && !passed);
    item.id = item.location + std::string(kIdSeparator) + item.name;
    // A decimal number has the parity of its last digit: state "3" is off, "2" or "12" is on, and
    // no state is on.
    item.enabled = state_is_on(rest.state);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<StartupItem> scan_startup_items() {
  const auto output =
      core::run_powershell(std::string(texts::kStartupQueryScript), kStartupLimitSecs);
  return parse_startup_items(output.value_or(""), is_existing_file);
}

StartupApprovedKey startup_approved_key(std::string_view location) {
  // Windows reports its two startup folders as "Startup" (this user) and
  // "Common Startup" (all users), and Explorer reads their switches under
  // StartupFolder of the matching hive; under Run they would change nothing.
  if (location == "Startup") return {"HKCU", "StartupFolder"};
  if (location == "Common Startup") return {"HKLM", "StartupFolder"};
  // Upper-casing makes the HKLM test blind to case, while "Startup Folder" must match as written;
  // the query script applies the same two rules.
  const std::string_view hive = has_part(text::to_upper(location), "HKLM") ? "HKLM" : "HKCU";
  return {hive, has_part(location, "Startup Folder") ? "StartupFolder" : "Run"};
}

Result<std::string> startup_switch_script(std::string_view id, bool enabled) {
  const auto parts = split_id(id);
  if (!parts) return error(fill(texts::kInvalidStartupId, {id}));
  const StartupApprovedKey key = startup_approved_key(parts->location);
  const std::string_view hive = key.hive;
  const std::string_view subkey = key.subkey;
  const std::string_view state = enabled ? "0x02" : "0x03";
  // The name is filled between single quotes in the script, so its own quotes are doubled first.
  const std::string name = core::escape_ps_single_quotes(parts->name);
  return fill(texts::kStartupApprovedScript, {hive, subkey, state, name});
}

Result<std::string> toggle_startup_item(std::string_view id, bool enabled) {
  auto script = startup_switch_script(id, enabled);
  if (!script) return script;
  const std::string_view name = split_id(id)->name;
  const auto output = core::run_powershell(*script, kStartupLimitSecs);
  // Only output that trims to exactly OK counts as done; no output, a timeout or any other text
  // reports the failure message.
  if (output && text::trim(*output) == "OK") {
    return fill(texts::kStartupSwitched,
                {name, enabled ? texts::kSwitchedOn : texts::kSwitchedOff});
  }
  return error(
      fill(texts::kSwitchFailed, {enabled ? texts::kSwitchOnVerb : texts::kSwitchOffVerb, name}));
}

}  // namespace zuv::inspect
