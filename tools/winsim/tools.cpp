#include "tools.h"

#include <fstream>
#include <sstream>

#include "machine.h"
#include "os.h"
#include "platform/environment.h"
#include "probes.h"
#include "sha256.h"

namespace winsim {

namespace fs = std::filesystem;
using zuv::platform::path_from_utf8;
using zuv::platform::path_to_utf8;

namespace {

constexpr const char* kEol = "\r\n";

Output failure(std::string err, int code) { return Output{{}, std::move(err), code}; }

// Runs `change` on the machine of ZUV_WINSIM_STATE; a missing machine is an
// error of winsim itself, reported like the tool would report a fault.
template <typename Change>
bool change_machine(Output& out, Change&& change) {
  auto file = state_path();
  if (!file) {
    out.err += "winsim: " + file.error() + kEol;
    out.code = 1;
    return false;
  }
  if (auto done = update_machine(*file, change); !done) {
    out.err += "winsim: " + done.error() + kEol;
    out.code = 1;
    return false;
  }
  return true;
}

std::optional<Machine> read_machine(Output& out) {
  auto file = state_path();
  if (!file) {
    out.err += "winsim: " + file.error() + kEol;
    out.code = 1;
    return std::nullopt;
  }
  auto machine = load_machine(*file);
  if (!machine) {
    out.err += "winsim: " + machine.error() + kEol;
    out.code = 1;
    return std::nullopt;
  }
  return std::move(*machine);
}

// "S-1-" and then dash-separated groups of digits: the text form of a SID.
bool is_sid_text(std::string_view text) {
  if (!text.starts_with("S-1-") || text.size() == 4 || text.back() == '-') return false;
  char previous = '-';
  for (char c : text.substr(4)) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c == '-' && previous != '-')) return false;
    previous = c;
  }
  return true;
}

bool is_switch(const std::string& arg, const char* name) {
  return (arg.size() > 1 && (arg[0] == '/' || arg[0] == '-')) && iequals(arg.substr(1), name);
}

}  // namespace

const std::vector<std::string>& tool_names() {
  static const std::vector<std::string> kNames = {"powershell", "powercfg", "certutil",
                                                  "icacls",     "shutdown", "taskkill"};
  return kNames;
}

Output run_powercfg(const std::vector<std::string>& args, const Env&) {
  Output out;
  if (args.size() == 1 && is_switch(args[0], "getactivescheme")) {
    auto machine = read_machine(out);
    if (!machine) return out;
    auto line = active_scheme_line(*machine);
    if (!line) {
      return failure(std::string("The active power scheme could not be read.") + kEol, 1);
    }
    out.out = *line + kEol;
    return out;
  }
  if (args.size() == 2 && (is_switch(args[0], "setactive") || is_switch(args[0], "s"))) {
    const std::string guid = lower(args[1]);
    bool known = false;
    change_machine(out, [&](Machine& m) {
      known = m.scheme_name(guid).has_value();
      if (known) m.json()["active_power_scheme"] = guid;
    });
    if (out.code == 0 && !known) {
      return failure(
          std::string("The power scheme, subgroup or setting specified does not exist.") + kEol, 1);
    }
    return out;
  }
  return failure(std::string("Invalid Parameters -- try \"/?\" for help") + kEol, 1);
}

Output run_certutil(const std::vector<std::string>& args, const Env&) {
  if (args.size() != 3 || !is_switch(args[0], "hashfile") || !iequals(args[2], "SHA256")) {
    return Output{std::string("CertUtil: -hashfile command FAILED: 0x80070057 (WIN32: 87 "
                              "ERROR_INVALID_PARAMETER)") +
                      kEol + "CertUtil: The parameter is incorrect." + kEol,
                  {},
                  static_cast<int>(0x80070057u)};
  }
  const std::string& path = args[1];
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  std::error_code ec;
  if (!in || fs::is_directory(path_from_utf8(path), ec)) {
    // certutil reports its failures on standard output, not standard error.
    return Output{std::string("CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2 "
                              "ERROR_FILE_NOT_FOUND)") +
                      kEol + "CertUtil: The system cannot find the file specified." + kEol,
                  {},
                  static_cast<int>(0x80070002u)};
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  Output out;
  out.out = "SHA256 hash of " + path + ":" + kEol + sha256_hex(bytes.str()) + kEol +
            "CertUtil: -hashfile command completed successfully." + kEol;
  return out;
}

Output run_icacls(const std::vector<std::string>& args, const Env&) {
  if (args.size() != 4 || !iequals(args[1], "/inheritance:r") || !iequals(args[2], "/grant:r")) {
    return failure(
        std::string("Invalid parameter \"") + (args.empty() ? "" : args.back()) + "\"" + kEol, 87);
  }
  const std::string& folder = args[0];
  const std::string& grant = args[3];
  const std::string summary_failed =
      std::string("Successfully processed 0 files; Failed processing 1 files") + kEol;
  std::error_code ec;
  if (!fs::exists(path_from_utf8(folder), ec)) {
    return Output{summary_failed, folder + ": The system cannot find the file specified." + kEol,
                  2};
  }
  auto colon = grant.find(':');
  const std::string account = grant.substr(0, colon);
  if (colon != std::string::npos && account.starts_with("*") && !is_sid_text(account.substr(1))) {
    return Output{summary_failed, account + ": The security ID structure is invalid." + kEol, 1337};
  }
  // Characters that cannot appear in an account name, "%" of an unexpanded
  // variable among them: no such account exists. "*" before a SID names the
  // account by that SID.
  if (colon == std::string::npos || account.empty() ||
      (!account.starts_with("*") &&
       account.find_first_of("\"/\\[]:;|=,+*?<>%") != std::string::npos)) {
    return Output{summary_failed,
                  account + ": No mapping between account names and security IDs was done." + kEol,
                  1332};
  }
  Output out;
  if (auto narrowed = restrict_to_owner(path_from_utf8(folder)); !narrowed) {
    return Output{summary_failed, folder + ": " + narrowed.error() + kEol, 5};
  }
  if (!change_machine(out, [&](Machine& m) { m.json()["folder_grants"][folder] = grant; })) {
    return out;
  }
  out.out = "processed file: " + folder + kEol +
            "Successfully processed 1 files; Failed processing 0 files" + kEol;
  return out;
}

Output run_shutdown(const std::vector<std::string>& args, const Env&) {
  bool restart = false;
  bool abort = false;
  std::optional<long> seconds;
  std::string comment;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_switch(args[i], "r")) {
      restart = true;
    } else if (is_switch(args[i], "a")) {
      abort = true;
    } else if (is_switch(args[i], "t") && i + 1 < args.size()) {
      try {
        seconds = std::stol(args[++i]);
      } catch (...) {
        return failure(std::string("Invalid time value.(87)") + kEol, 87);
      }
    } else if (is_switch(args[i], "c") && i + 1 < args.size()) {
      comment = args[++i];
    } else {
      return failure("Invalid argument: " + args[i] + "(87)" + kEol, 87);
    }
  }
  Output out;
  if (abort && !restart) {
    bool pending = false;
    if (!change_machine(out, [&](Machine& m) {
          pending = !m.json().value("pending_reboot", Json()).is_null();
          m.json()["pending_reboot"] = nullptr;
        })) {
      return out;
    }
    if (!pending) {
      return failure(
          std::string(
              "Unable to abort the system shutdown because no shutdown was in progress.(1116)") +
              kEol,
          1116);
    }
    return out;
  }
  if (restart && !abort) {
    bool already = false;
    if (!change_machine(out, [&](Machine& m) {
          already = !m.json().value("pending_reboot", Json()).is_null();
          if (!already) {
            m.json()["pending_reboot"] =
                Json{{"seconds", seconds.value_or(30)}, {"comment", comment}};
          }
        })) {
      return out;
    }
    if (already) {
      return failure(std::string("A system shutdown has already been scheduled.(1190)") + kEol,
                     1190);
    }
    return out;
  }
  return failure(std::string("Invalid argument(87)") + kEol, 87);
}

Output run_taskkill(const std::vector<std::string>& args, const Env&) {
  bool force = false;
  bool tree = false;
  std::optional<std::uint32_t> pid;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_switch(args[i], "f")) {
      force = true;
    } else if (is_switch(args[i], "t")) {
      tree = true;
    } else if (is_switch(args[i], "pid") && i + 1 < args.size()) {
      try {
        pid = static_cast<std::uint32_t>(std::stoul(args[++i]));
      } catch (...) {
        return failure("ERROR: Invalid argument/option - '" + args[i] + "'." + kEol, 1);
      }
    } else {
      return failure("ERROR: Invalid argument/option - '" + args[i] + "'." + kEol, 1);
    }
  }
  if (!pid) return failure(std::string("ERROR: Invalid syntax.") + kEol, 1);
  if (!force) {
    return failure(
        "ERROR: The process with PID " + std::to_string(*pid) + " could not be terminated." + kEol +
            "Reason: This process can only be terminated forcefully (with /F option)." + kEol,
        1);
  }
  auto ended = end_processes(*pid, tree);
  if (ended.empty()) {
    return failure("ERROR: The process \"" + std::to_string(*pid) + "\" not found." + kEol, 128);
  }
  Output out;
  for (std::uint32_t id : ended) {
    out.out += "SUCCESS: The process with PID " + std::to_string(id);
    if (id != *pid) out.out += " (child process of PID " + std::to_string(*pid) + ")";
    out.out += std::string(" has been terminated.") + kEol;
  }
  return out;
}

Output run_bcdedit(const std::vector<std::string>& args, const Env&) {
  Output out;
  const std::string done = std::string("The operation completed successfully.") + kEol;
  if (args.size() == 1 && is_switch(args[0], "enum")) {
    auto machine = read_machine(out);
    if (machine) out.out = bcdedit_enum(*machine);
    return out;
  }
  if (args.size() == 2 && is_switch(args[0], "deletevalue") &&
      iequals(args[1], "useplatformclock")) {
    if (change_machine(out, [](Machine& m) { m.json()["useplatformclock"] = false; })) {
      out.out = done;
    }
    return out;
  }
  if (args.size() == 3 && is_switch(args[0], "set") && iequals(args[1], "useplatformclock")) {
    const std::string v = lower(args[2]);
    const bool on = v == "true" || v == "yes" || v == "on" || v == "1";
    const bool off = v == "false" || v == "no" || v == "off" || v == "0";
    if (!on && !off) {
      return failure(std::string("The set command specified is not valid.") + kEol +
                         "Run \"bcdedit /?\" for command line assistance." + kEol +
                         "The parameter is incorrect." + kEol,
                     1);
    }
    if (change_machine(out, [&](Machine& m) { m.json()["useplatformclock"] = on; })) {
      out.out = done;
    }
    return out;
  }
  return failure(std::string("The parameter is incorrect.") + kEol, 1);
}

namespace {

void apply_reset(Machine& m, const Json& reset) {
  const std::string kind = reset.value("kind", "");
  if (kind == "registry") {
    const std::string key = reset.value("key", "");
    const std::string name = reset.value("name", "");
    const Json value = reset.value("value", Json());
    if (value.is_null()) {
      m.remove_value(key, name);
    } else {
      m.create_key(key);
      m.set_value(key, name, RegValue{value.value("type", "String"), value.value("data", Json())});
    }
  } else if (kind == "service") {
    if (Json* service = m.service(reset.value("name", ""))) {
      if (reset.contains("status")) (*service)["status"] = reset["status"];
      if (reset.contains("start_type")) (*service)["start_type"] = reset["start_type"];
    }
  } else if (kind == "power_scheme") {
    m.json()["active_power_scheme"] = reset.value("guid", "");
  } else if (kind == "useplatformclock") {
    m.json()["useplatformclock"] = reset.value("value", false);
  }
}

// The StartupApproved key Explorer reads for an entry reported at
// `location`, or nothing for a location it keeps no switch for.
std::optional<std::string> approved_key_for(const std::string& location) {
  const std::string approved =
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  const std::string where = lower(location);
  if (where == "startup") return "HKCU" + approved + "StartupFolder";
  if (where == "common startup") return "HKLM" + approved + "StartupFolder";
  if (where.ends_with("\\run")) {
    if (where.starts_with("hklm\\")) return "HKLM" + approved + "Run";
    if (where.starts_with("hku\\") || where.starts_with("hkcu\\")) {
      return "HKCU" + approved + "Run";
    }
  }
  return std::nullopt;
}

// At logon Explorer starts every startup entry whose switch is absent or on
// (an even first byte); an odd first byte means switched off.
void log_on(Machine& m) {
  Json started = Json::array();
  for (const Json& entry : m.instances("Win32_StartupCommand")) {
    const std::string name = expand_property(entry, "Name");
    const std::string location = expand_property(entry, "Location");
    bool on = true;
    if (auto key = approved_key_for(location)) {
      auto value = m.value(*key, name);
      if (value && value->data.is_array() && !value->data.empty() &&
          value->data.front().is_number_unsigned()) {
        on = value->data.front().get<unsigned>() % 2 == 0;
      }
    }
    if (on) started.push_back(Json{{"name", name}, {"location", location}});
  }
  m.json()["logon_started"] = started;
}

void reboot(Machine& m) {
  m.json()["pending_reboot"] = nullptr;
  for (const Json& reset : m.json().value("restart_resets", Json::array())) apply_reset(m, reset);
  // At logon Windows runs each RunOnce entry once and deletes it first.
  for (const char* key : {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                          "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"}) {
    for (const std::string& name : m.value_names(key)) {
      auto value = m.value(key, name);
      m.json()["runonce_ran"].push_back(
          Json{{"key", key}, {"name", name}, {"command", value ? expand_value(*value) : ""}});
      m.remove_value(key, name);
    }
  }
  log_on(m);
  m.json()["boot_count"] = m.json().value("boot_count", 0) + 1;
}

// Puts each file the machine says is installed where the program, working in
// `folder`, finds it: the path with its %NAME% references expanded from this
// process's environment, taken relative to `folder` as the program's file
// test takes it relative to its working folder. On Windows a full path stays
// as it is; on Linux a Windows path has no "/", so it names one file in
// `folder`, called by the whole path.
std::optional<std::string> place_files(const Json& machine, const fs::path& folder) {
  for (const Json& entry : machine.value("files", Json::array())) {
    if (!entry.is_string()) continue;
    const fs::path file =
        folder /
        path_from_utf8(zuv::platform::expand_environment_references(entry.get<std::string>()));
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (fs::is_regular_file(file, ec)) continue;
    std::ofstream out(file, std::ios::binary);
    out << "MZ";
    if (!out) return "cannot create " + path_to_utf8(file);
  }
  return std::nullopt;
}

const char* kUsage =
    "usage: winsim init <file> [--preset desktop|laptop|tuned|absent] [--tools DIR] "
    "[--files DIR]\r\n"
    "       winsim reboot [<file>]\r\n"
    "       winsim show [<file>]\r\n";

}  // namespace

Output run_winsim(const std::vector<std::string>& args, const Env&) {
  if (args.empty()) return failure(kUsage, 2);
  const std::string& verb = args[0];
  if (verb == "init" && args.size() >= 2) {
    std::string preset_name = "desktop";
    std::optional<std::string> tools;
    std::optional<std::string> files;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--preset" && i + 1 < args.size()) {
        preset_name = args[++i];
      } else if (args[i] == "--tools" && i + 1 < args.size()) {
        tools = args[++i];
      } else if (args[i] == "--files" && i + 1 < args.size()) {
        files = args[++i];
      } else {
        return failure(kUsage, 2);
      }
    }
    auto state = preset(preset_name);
    if (!state) return failure("winsim: unknown preset " + preset_name + kEol, 2);
    if (auto saved = save_machine(path_from_utf8(args[1]), Machine(*state)); !saved) {
      return failure("winsim: " + saved.error() + kEol, 1);
    }
    if (files) {
      if (auto failed = place_files(*state, path_from_utf8(*files))) {
        return failure("winsim: " + *failed + kEol, 1);
      }
    }
    if (tools) {
      std::error_code ec;
      fs::create_directories(path_from_utf8(*tools), ec);
      for (const std::string& name : tool_names()) {
        if (auto installed = install_tool(path_from_utf8(*tools), name); !installed) {
          return failure("winsim: " + installed.error() + kEol, 1);
        }
      }
    }
    return {};
  }
  if ((verb == "reboot" || verb == "show") && args.size() <= 2) {
    fs::path file;
    if (args.size() == 2) {
      file = path_from_utf8(args[1]);
    } else {
      auto named = state_path();
      if (!named) return failure("winsim: " + named.error() + kEol, 1);
      file = *named;
    }
    if (verb == "reboot") {
      if (auto done = update_machine(file, reboot); !done) {
        return failure("winsim: " + done.error() + kEol, 1);
      }
      return {};
    }
    auto machine = load_machine(file);
    if (!machine) return failure("winsim: " + machine.error() + kEol, 1);
    return Output{machine->json().dump(2) + "\n", {}, 0};
  }
  return failure(kUsage, 2);
}

}  // namespace winsim
