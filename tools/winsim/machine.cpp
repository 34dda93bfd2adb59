#include "machine.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "os.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace winsim {

namespace fs = std::filesystem;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

namespace {

std::string parent_of(const std::string& key) {
  auto cut = key.rfind('\\');
  return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

}  // namespace

const Json* Machine::find_key(const std::string& key) const {
  auto registry = state_.find("registry");
  if (registry == state_.end() || !registry->is_object()) return nullptr;
  const std::string wanted = lower(key);
  for (auto it = registry->begin(); it != registry->end(); ++it) {
    if (lower(it.key()) == wanted) return &it.value();
  }
  return nullptr;
}

Json* Machine::find_key(const std::string& key) {
  return const_cast<Json*>(static_cast<const Machine*>(this)->find_key(key));
}

bool Machine::key_exists(const std::string& key) const {
  // The hives themselves always exist.
  if (key.find('\\') == std::string::npos) return key == "HKLM" || key == "HKCU";
  return find_key(key) != nullptr;
}

void Machine::create_key(const std::string& key) {
  if (key_exists(key)) return;
  std::string parent = parent_of(key);
  if (!parent.empty()) create_key(parent);
  if (parent.empty()) return;
  state_["registry"][key] = Json::object();
}

void Machine::clear_key(const std::string& key) {
  if (Json* values = find_key(key)) *values = Json::object();
  const std::string prefix = lower(key) + "\\";
  Json& registry = state_["registry"];
  for (auto it = registry.begin(); it != registry.end();) {
    if (lower(it.key()).starts_with(prefix)) {
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> Machine::subkeys(const std::string& key) const {
  std::vector<std::string> result;
  auto registry = state_.find("registry");
  if (registry == state_.end()) return result;
  const std::string prefix = lower(key) + "\\";
  for (auto it = registry->begin(); it != registry->end(); ++it) {
    std::string name = lower(it.key());
    if (name.starts_with(prefix) && name.find('\\', prefix.size()) == std::string::npos) {
      result.push_back(it.key());
    }
  }
  return result;
}

std::optional<RegValue> Machine::value(const std::string& key, const std::string& name) const {
  const Json* values = find_key(key);
  if (values == nullptr) return std::nullopt;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (iequals(it.key(), name) && it->is_object()) {
      return RegValue{it->value("type", "String"), it->value("data", Json())};
    }
  }
  return std::nullopt;
}

void Machine::set_value(const std::string& key, const std::string& name, const RegValue& value) {
  Json* values = find_key(key);
  if (values == nullptr) return;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (iequals(it.key(), name)) {
      *it = Json{{"type", value.type}, {"data", value.data}};
      return;
    }
  }
  (*values)[name] = Json{{"type", value.type}, {"data", value.data}};
}

bool Machine::remove_value(const std::string& key, const std::string& name) {
  Json* values = find_key(key);
  if (values == nullptr) return false;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (iequals(it.key(), name)) {
      values->erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> Machine::value_names(const std::string& key) const {
  std::vector<std::string> names;
  if (const Json* values = find_key(key)) {
    for (auto it = values->begin(); it != values->end(); ++it) names.push_back(it.key());
  }
  return names;
}

const Json* Machine::service(const std::string& name) const {
  auto services = state_.find("services");
  if (services == state_.end() || !services->is_object()) return nullptr;
  for (auto it = services->begin(); it != services->end(); ++it) {
    if (iequals(it.key(), name)) return &it.value();
  }
  return nullptr;
}

Json* Machine::service(const std::string& name) {
  return const_cast<Json*>(static_cast<const Machine*>(this)->service(name));
}

std::vector<Json> Machine::instances(const std::string& wmi_class) const {
  auto wmi = state_.find("wmi");
  if (wmi == state_.end() || !wmi->is_object()) return {};
  auto list = wmi->find(wmi_class);
  if (list == wmi->end() || !list->is_array()) return {};
  return std::vector<Json>(list->begin(), list->end());
}

std::string Machine::text(const std::string& field) const {
  auto it = state_.find(field);
  if (it == state_.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool Machine::flag(const std::string& field) const {
  auto it = state_.find(field);
  return it != state_.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> Machine::scheme_name(const std::string& guid) const {
  auto schemes = state_.find("power_schemes");
  if (schemes == state_.end() || !schemes->is_object()) return std::nullopt;
  for (auto it = schemes->begin(); it != schemes->end(); ++it) {
    if (iequals(it.key(), guid) && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

zuv::Result<fs::path> state_path() {
  auto value = zuv::platform::get_env("ZUV_WINSIM_STATE");
  if (!value) return zuv::error("ZUV_WINSIM_STATE is not set");
  return zuv::platform::path_from_utf8(*value);
}

namespace detail {

zuv::Result<std::shared_ptr<void>> lock(const fs::path& file) {
  fs::path lock_path = file;
  lock_path += ".lock";
  auto held = zuv::platform::FileLock::acquire(lock_path);
  if (!held) return zuv::error(zuv::platform::path_to_utf8(lock_path) + ": " + held.error());
  return std::shared_ptr<void>(std::make_shared<zuv::platform::FileLock>(std::move(*held)));
}

zuv::Result<Machine> read_unlocked(const fs::path& file) {
  auto text = zuv::platform::read_whole_file(file);
  if (!text)
    return zuv::error(zuv::platform::path_to_utf8(file) + ": cannot read the machine file");
  Json state = Json::parse(*text, nullptr, false);
  if (state.is_discarded() || !state.is_object()) {
    return zuv::error(zuv::platform::path_to_utf8(file) + ": not a machine file");
  }
  return Machine(std::move(state));
}

zuv::Status write_unlocked(const fs::path& file, const Machine& machine) {
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(zuv::platform::current_process_id());
  if (auto moved = zuv::platform::replace_file(file, temp, machine.json().dump(2) + '\n'); !moved) {
    std::error_code ec;
    fs::remove(temp, ec);
    return zuv::error(zuv::platform::path_to_utf8(file) + ": " + moved.error());
  }
  return {};
}

}  // namespace detail

zuv::Result<Machine> load_machine(const fs::path& file) {
  auto held = detail::lock(file);
  if (!held) return zuv::error(held.error());
  return detail::read_unlocked(file);
}

zuv::Status save_machine(const fs::path& file, const Machine& machine) {
  auto held = detail::lock(file);
  if (!held) return zuv::error(held.error());
  return detail::write_unlocked(file, machine);
}

}  // namespace winsim
