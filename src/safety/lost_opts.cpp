/*
 * Compares the settings recorded after an apply with a later scan, reads lists of lost settings
 * from JSON, and builds PowerShell lines that put them back. detect_lost_optimizations renders
 * both sides of each setting as text through as_text and keeps only the pairs that differ.
 * reapply_lines maps one entry's key and expected text to fixed command lines. reapply_script
 * joins those lines between a fixed head and tail.
 */
#include "safety/lost_opts.h"

#include "common/fill.h"
#include "safety/script_text.h"
#include "safety/texts.h"

namespace zuv::safety {
namespace {

// Overloads chosen by field type; the uint8_t one casts to unsigned so 60 prints as "60" and not
// as a character.
std::string as_text(const std::string& v) { return v; }
std::string as_text(std::uint8_t v) { return std::to_string(static_cast<unsigned>(v)); }
std::string as_text(std::uint32_t v) { return std::to_string(v); }
std::string as_text(bool v) { return v ? "true" : "false"; }

// Guards values that go straight into command text: "400" passes, while "", "-1" and "4 0" fail.
bool is_decimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

constexpr std::string_view kTcpip = "HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr std::string_view kMemory =
    "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

// The path is single-quoted because some contain spaces ("Session Manager"), and SilentlyContinue
// keeps one failing line from stopping the script.
std::string set_dword(std::string_view path, std::string_view name, std::string_view value) {
  return fill(
      "Set-ItemProperty -Path '{}' -Name {} -Value {} -Type DWord -ErrorAction "
      "SilentlyContinue",
      {path, name, value});
}

std::string remove_value(std::string_view path, std::string_view name) {
  return fill("Remove-ItemProperty -Path '{}' -Name {} -ErrorAction SilentlyContinue",
              {path, name});
}

}  // namespace

std::vector<LostOpt> detect_lost_optimizations(const AppliedState& a,
                                               const inspect::SystemScan& s) {
  std::vector<LostOpt> lost;
  // Generic, so each pair can have its own type. For example, applied swappiness 10 against
  // scanned 60 gives {"swappiness", "vm.swappiness", "10", "60"}.
  auto compare = [&](std::string_view key, std::string_view label, const auto& applied,
                     const auto& scanned) {
    std::string expected = as_text(applied);
    std::string current = as_text(scanned);
    if (expected != current) {
      lost.push_back(
          LostOpt{std::string(key), std::string(label), std::move(expected), std::move(current)});
    }
  };
  // The order of these calls is the order of the report.
  compare("cpu_governor", "CPU Governor", a.cpu_governor, s.cpu_governor);
  compare("swappiness", "vm.swappiness", a.swappiness, s.swappiness);
  compare("dirty_ratio", "vm.dirty_ratio", a.dirty_ratio, s.dirty_ratio);
  compare("dirty_bg", "vm.dirty_background_ratio", a.dirty_background_ratio,
          s.dirty_background_ratio);
  compare("hugepages", "Transparent Hugepages", a.hugepages, s.hugepages);
  compare("visual_effects", "Efectos visuales", a.visual_effects, s.visual_effects);
  compare("network_throttling", "Network Throttling Index", a.network_throttling,
          s.network_throttling);
  compare("gpu_hw_scheduling", "GPU Hardware Scheduling", a.gpu_hw_scheduling, s.gpu_hw_scheduling);
  compare("menu_show_delay", "Retardo de menús", a.menu_show_delay, s.menu_show_delay);
  compare("hpet_disabled", "HPET (reloj de plataforma)", a.hpet_disabled, s.hpet_disabled);
  compare("gamedvr_enabled", "Game DVR", a.gamedvr_enabled, s.gamedvr_enabled);
  compare("sysmain_running", "SysMain (Superfetch)", a.sysmain_running, s.sysmain_running);
  compare("telemetry_level", "Nivel de telemetría", a.telemetry_level, s.telemetry_level);
  return lost;
}

Result<std::vector<LostOpt>> read_lost_opts(std::string_view lost_json) {
  auto read = json::read<std::vector<LostOpt>>(lost_json);
  // The reader's message is wrapped in the fixed text; a successful read is returned unchanged.
  if (!read) return error(fill(texts::kInvalidLostJson, {read.error()}));
  return read;
}

std::vector<std::string> reapply_lines(const LostOpt& lost) {
  const std::string& key = lost.key;
  const std::string& want = lost.expected;
  // The expected governor name goes through power_plan_guid, so an unknown name selects the
  // Balanced plan.
  if (key == "cpu_governor") return {fill("powercfg /setactive {}", {power_plan_guid(want)})};
  if (key == "dirty_ratio") {
    // Only the exact text "5" sets the value; any other expected text removes it.
    return {want == "5" ? set_dword(kTcpip, "TcpAckFrequency", "1")
                        : remove_value(kTcpip, "TcpAckFrequency")};
  }
  if (key == "hugepages") {
    return {want == "always" ? set_dword(kMemory, "LargePageMinimum", "0")
                             : remove_value(kMemory, "LargePageMinimum")};
  }
  if (key == "visual_effects") {
    return {
        set_dword("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects",
                  "VisualFXSetting", want == "performance" ? "2" : "0")};
  }
  if (key == "network_throttling") {
    return {
        set_dword("HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\"
                  "SystemProfile",
                  "NetworkThrottlingIndex", want == "unlimited" ? "0xffffffff" : "10")};
  }
  if (key == "gpu_hw_scheduling") {
    return {set_dword("HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
                      want == "on" ? "2" : "1")};
  }
  if (key == "menu_show_delay") {
    // The value is inserted unquoted into the command, so anything but digits yields no lines.
    if (!is_decimal(want)) return {};
    return {
        fill("Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay "
             "-Value '{}' -Type String -ErrorAction SilentlyContinue",
             {want})};
  }
  if (key == "hpet_disabled") {
    // An expected "true" deletes the boot value; any other text sets it to true.
    return {want == "true" ? "bcdedit /deletevalue useplatformclock"
                           : "bcdedit /set useplatformclock true"};
  }
  if (key == "gamedvr_enabled") {
    return {
        set_dword("HKCU:\\System\\GameConfigStore", "GameDVR_Enabled", want == "true" ? "1" : "0")};
  }
  if (key == "sysmain_running") {
    // Order matters: the start type is set before starting, and the service is stopped before it
    // is disabled.
    if (want == "true") {
      return {"Set-Service -Name SysMain -StartupType Automatic -ErrorAction SilentlyContinue",
              "Start-Service -Name SysMain -ErrorAction SilentlyContinue"};
    }
    return {"Stop-Service -Name SysMain -Force -ErrorAction SilentlyContinue",
            "Set-Service -Name SysMain -StartupType Disabled -ErrorAction SilentlyContinue"};
  }
  if (key == "telemetry_level") {
    if (!is_decimal(want)) return {};
    return {set_dword("HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection",
                      "AllowTelemetry", want)};
  }
  // Keys without a case here, such as swappiness and dirty_bg, produce no lines and are silently
  // left out of the script.
  return {};
}

// With entries giving one and two lines, the result is head, L1, L2, L3, tail joined by "\n"; an
// entry with no lines adds nothing.
std::string reapply_script(const std::vector<LostOpt>& lost) {
  std::string script(texts::kReapplyHead);
  for (const LostOpt& entry : lost) {
    for (const std::string& line : reapply_lines(entry)) {
      script += '\n';
      script += line;
    }
  }
  script += '\n';
  script += texts::kReapplyTail;
  return script;
}

}  // namespace zuv::safety
