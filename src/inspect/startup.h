#pragma once

// The programs Windows starts at logon: listing them with a trust class, and
// switching one off or on through its StartupApproved value (the entry itself
// is never changed).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"

namespace zuv::inspect {

enum class StartupTrust { kOrphan, kSafe, kReview, kNeverTouch };

constexpr auto json_enum(json::Tag<StartupTrust>) {
  return json::enumeration<StartupTrust>({{"Orphan", StartupTrust::kOrphan},
                                          {"Safe", StartupTrust::kSafe},
                                          {"Review", StartupTrust::kReview},
                                          {"NeverTouch", StartupTrust::kNeverTouch}});
}

struct StartupItem {
  std::string id;  // "{location}::{name}"
  std::string name;
  std::string command;
  std::string location;
  StartupTrust trust = StartupTrust::kReview;
  bool enabled = true;  // false when its StartupApproved value switches it off
  bool exists_on_disk = true;

  friend bool operator==(const StartupItem&, const StartupItem&) = default;
};

constexpr auto json_record(json::Tag<StartupItem>) {
  using S = StartupItem;
  return json::record<S>("StartupItem", json::field("id", &S::id), json::field("name", &S::name),
                         json::field("command", &S::command), json::field("location", &S::location),
                         json::field("trust", &S::trust), json::field("enabled", &S::enabled),
                         json::field("exists_on_disk", &S::exists_on_disk));
}

// The executable a trimmed command line names: the quoted text when it starts
// with a double quote (to the next quote or the end, possibly empty), else its
// first white-space separated word. Nothing for an empty command.
[[nodiscard]] std::optional<std::string> startup_executable(std::string_view command);

// The first class that applies: Orphan when an executable was taken and failed
// the file test, then NeverTouch, then Safe by the keywords found in the
// lower-cased "{name} {command}", else Review.
[[nodiscard]] StartupTrust startup_trust(std::string_view name, std::string_view command,
                                         bool executable_missing);

// Whether `path`, exactly as written (no variables expanded, no search path,
// relative to the working folder), names an existing regular file.
[[nodiscard]] bool is_existing_file(const std::string& path);

using FileTest = std::function<bool(const std::string&)>;

// The entries of the startup query's output, in order:
// "name|command|location|state" lines, where the state is the decimal first
// byte of the entry's StartupApproved value or empty; an odd byte is off, an
// empty field or an even byte on. A line whose text after its last "|" is not
// a state is read as "name|command|location" (switched on, the location
// keeping any further "|"); lines with fewer than two "|" or an empty name are
// skipped. The executable is tested after its %NAME% references are expanded
// from the environment.
[[nodiscard]] std::vector<StartupItem> parse_startup_items(std::string_view output,
                                                           const FileTest& file_exists);

// Runs the startup query (8 s) and answers its entries; empty when the query
// fails, times out or prints nothing.
[[nodiscard]] std::vector<StartupItem> scan_startup_items();

// Where Explorer keeps the switch of an entry reported at `location`: hive
// "HKLM" or "HKCU" and subkey "StartupFolder" or "Run" under StartupApproved.
struct StartupApprovedKey {
  std::string_view hive;
  std::string_view subkey;
  friend bool operator==(const StartupApprovedKey&, const StartupApprovedKey&) = default;
};
[[nodiscard]] StartupApprovedKey startup_approved_key(std::string_view location);

// The StartupApproved command line that switches the entry of `id` on or off,
// or "Id de programa de inicio inválido: {id}" when `id` holds no "::".
[[nodiscard]] Result<std::string> startup_switch_script(std::string_view id, bool enabled);

// Switches the entry of `id` (8 s): "{name} reactivado" / "{name} desactivado"
// when PowerShell printed exactly OK, else "No se pudo {verb} '{name}'".
[[nodiscard]] Result<std::string> toggle_startup_item(std::string_view id, bool enabled);

}  // namespace zuv::inspect
