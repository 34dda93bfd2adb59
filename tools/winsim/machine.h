#pragma once

// The simulated machine: one JSON document, read and written whole.
//
// Registry keys are named with their hive ("HKLM\SYSTEM\...", "HKCU\...") and,
// like Windows, compared without regard to letter case. A value is an object
// {"type": String|ExpandString|DWord|QWord|Binary|MultiString, "data": ...}:
// DWord and QWord data are unsigned numbers, Binary a list of byte values,
// MultiString a list of texts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace winsim {

using Json = nlohmann::ordered_json;

struct RegValue {
  std::string type;
  Json data;
};

// Plain names of the power schemes Windows ships.
inline constexpr const char* kBalancedScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr const char* kHighPerformanceScheme = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr const char* kPowerSaverScheme = "a1841308-3541-4fab-bc81-f71556f20b4a";
inline constexpr const char* kUltimateScheme = "e9a42b02-d5df-448d-aa00-03f14749eb61";

class Machine {
 public:
  explicit Machine(Json state) : state_(std::move(state)) {}
  [[nodiscard]] const Json& json() const { return state_; }
  [[nodiscard]] Json& json() { return state_; }

  // Registry.
  [[nodiscard]] bool key_exists(const std::string& key) const;
  // Creates the key and any missing parents.
  void create_key(const std::string& key);
  // Drops every value and subkey of the key, keeping the key itself.
  void clear_key(const std::string& key);
  [[nodiscard]] std::vector<std::string> subkeys(const std::string& key) const;
  [[nodiscard]] std::optional<RegValue> value(const std::string& key,
                                              const std::string& name) const;
  // The key must exist (callers check); replaces a value of the same name.
  void set_value(const std::string& key, const std::string& name, const RegValue& value);
  // Answers whether there was such a value.
  bool remove_value(const std::string& key, const std::string& name);
  [[nodiscard]] std::vector<std::string> value_names(const std::string& key) const;

  // Services: nullptr when the machine has no such service.
  [[nodiscard]] Json* service(const std::string& name);
  [[nodiscard]] const Json* service(const std::string& name) const;

  // WMI instances of a class, in the order the class reports them.
  [[nodiscard]] std::vector<Json> instances(const std::string& wmi_class) const;

  // Text fields of the machine; empty when absent.
  [[nodiscard]] std::string text(const std::string& field) const;
  [[nodiscard]] bool flag(const std::string& field) const;

  // Power schemes: the display name of a GUID, nothing for an unknown one.
  [[nodiscard]] std::optional<std::string> scheme_name(const std::string& guid) const;

 private:
  [[nodiscard]] const Json* find_key(const std::string& key) const;
  [[nodiscard]] Json* find_key(const std::string& key);
  Json state_;
};

// The named starting machines: "desktop" (the default), "laptop" (on battery),
// "tuned" (already optimised) and "absent" (every probed value missing).
[[nodiscard]] std::optional<Json> preset(const std::string& name);

// ASCII lower case; names on Windows compare this way.
[[nodiscard]] std::string lower(std::string text);
[[nodiscard]] bool iequals(const std::string& a, const std::string& b);

// The machine file named by ZUV_WINSIM_STATE.
[[nodiscard]] zuv::Result<std::filesystem::path> state_path();

// Reads the machine under the file's lock.
[[nodiscard]] zuv::Result<Machine> load_machine(const std::filesystem::path& file);
// Writes a new machine file (temporary file, then rename), under the lock.
[[nodiscard]] zuv::Status save_machine(const std::filesystem::path& file, const Machine& machine);

// Load, change and save as one step under the file's lock, so that processes
// acting at once never lose each other's changes. `change` must not start
// processes or wait: the lock is held while it runs.
template <typename Change>
[[nodiscard]] zuv::Status update_machine(const std::filesystem::path& file, Change&& change);

namespace detail {
[[nodiscard]] zuv::Result<Machine> read_unlocked(const std::filesystem::path& file);
[[nodiscard]] zuv::Status write_unlocked(const std::filesystem::path& file, const Machine& m);
[[nodiscard]] zuv::Result<std::shared_ptr<void>> lock(const std::filesystem::path& file);
}  // namespace detail

template <typename Change>
zuv::Status update_machine(const std::filesystem::path& file, Change&& change) {
  auto held = detail::lock(file);
  if (!held) return zuv::error(held.error());
  auto machine = detail::read_unlocked(file);
  if (!machine) return zuv::error(machine.error());
  change(*machine);
  return detail::write_unlocked(file, *machine);
}

}  // namespace winsim
