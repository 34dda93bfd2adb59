/*
 * Answers a fixed set of PowerShell probe scripts from a Machine without running them.
 * answer_probe compares the script text exactly with four constants and hands the machine to the
 * matching builder. Each builder rebuilds what the script prints, with fields joined by "|" and
 * CRLF line ends, following PowerShell's number formatting, rounding and case rules. Outside the
 * anonymous namespace, the value and property expanders, the bcdedit and powercfg texts, and
 * parse_startup_switch are available to other code. parse_startup_switch picks apart the one
 * command shape that sets a StartupApproved value.
 */
#include "probes.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "ps_text.h"

namespace winsim {

// Matched byte for byte against incoming text: a change on either side makes answer_probe miss,
// and the script goes to the interpreter instead. It prints 19 fields, in the order scan_answer's
// array must keep.
const std::string_view kScanProbe =
    "$cpu  = Get-CimInstance Win32_Processor | Select-Object -First 1;"
    "$os   = Get-CimInstance Win32_OperatingSystem;"
    "$gpu  = (Get-CimInstance Win32_VideoController -ErrorAction SilentlyContinue | "
    "Where-Object {$_.PNPDeviceID -notlike 'ROOT*'} | Select-Object -First 1);"
    "$nagle = (Get-ItemProperty 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' "
    "-Name TcpAckFrequency -ErrorAction SilentlyContinue).TcpAckFrequency;"
    "$lp   = (Get-ItemProperty 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session "
    "Manager\\Memory Management' -Name LargePageMinimum -ErrorAction "
    "SilentlyContinue).LargePageMinimum;"
    "$disk = (Get-CimInstance Win32_DiskDrive -ErrorAction SilentlyContinue | Select-Object "
    "-First 1).Model;"
    "$audio = (Get-Service -Name AudioSrv -ErrorAction SilentlyContinue).Status;"
    "$vfx  = (Get-ItemProperty "
    "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects' -Name "
    "VisualFXSetting -ErrorAction SilentlyContinue).VisualFXSetting;"
    "$nti  = (Get-ItemProperty 'HKLM:\\SOFTWARE\\Microsoft\\Windows "
    "NT\\CurrentVersion\\Multimedia\\SystemProfile' -Name NetworkThrottlingIndex -ErrorAction "
    "SilentlyContinue).NetworkThrottlingIndex;"
    "$hws  = (Get-ItemProperty 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers' "
    "-Name HwSchMode -ErrorAction SilentlyContinue).HwSchMode;"
    "$msd  = (Get-ItemProperty 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay "
    "-ErrorAction SilentlyContinue).MenuShowDelay;"
    "$hpet = ((bcdedit /enum) -join ' ') -match 'useplatformclock\\s+Yes';"
    "$dvr  = (Get-ItemProperty 'HKCU:\\System\\GameConfigStore' -Name GameDVR_Enabled "
    "-ErrorAction SilentlyContinue).GameDVR_Enabled;"
    "$sysm = (Get-Service -Name SysMain -ErrorAction SilentlyContinue).Status;"
    "$telm = (Get-ItemProperty 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' "
    "-Name AllowTelemetry -ErrorAction SilentlyContinue).AllowTelemetry;"
    "\"$($cpu.Name)|$nagle|$disk|$audio|$lp|$($cpu.MaxClockSpeed)|$($cpu.CurrentClockSpeed)|"
    "$($cpu.LoadPercentage)|$($gpu.Name)|$($os.Caption)|"
    "$([System.Environment]::OSVersion.Version.ToString())|$vfx|$nti|$hws|$msd|$hpet|$dvr|"
    "$sysm|$telm\"";

// Prints nothing when there is no reading, which thermal_answer reproduces with an empty answer.
const std::string_view kThermalProbe =
    "$t = (Get-CimInstance -Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature "
    "-ErrorAction SilentlyContinue | Select-Object -First 1).CurrentTemperature; if ($t) { "
    "[math]::Round(($t / 10) - 273.15, 1) }";

// The hive and subkey choice written here is what startup_state mirrors in C++.
const std::string_view kStartupQuery =
    "Get-CimInstance Win32_StartupCommand | ForEach-Object { "
    "$n = \"$($_.Name)\".Trim(); $l = \"$($_.Location)\".Trim(); "
    "$h = if ($l -ceq 'Common Startup' -or ($l -cne 'Startup' -and "
    "$l.ToUpperInvariant().Contains('HKLM'))) { 'HKLM' } else { 'HKCU' }; "
    "$s = if ($l -ceq 'Startup' -or $l -ceq 'Common Startup' -or $l.Contains('Startup Folder')) "
    "{ 'StartupFolder' } else { 'Run' }; "
    "$k = Get-Item -LiteralPath "
    "\"$($h):\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\$s\" "
    "-ErrorAction SilentlyContinue; "
    "$v = if ($k) { $k.GetValue($n) } else { $null }; "
    "$b = if ($v -is [byte[]] -and $v.Length -gt 0) { $v[0] } else { '' }; "
    "\"$($_.Name)|$($_.Command)|$($_.Location)|$b\" }";

// The plan is mapped by the first eight hex digits of its GUID; live_metrics_answer repeats that
// mapping and the divisions and rounding.
const std::string_view kLiveMetricsProbe =
    "$p = (Get-CimInstance Win32_Processor | Select-Object -First 1);"
    "$m = Get-CimInstance Win32_OperatingSystem;"
    "$plan = (powercfg /getactivescheme) -replace '.*GUID: ([0-9a-f-]+).*','$1';"
    "$gov = switch -Wildcard ($plan) {'e9a42b02*' {'ultimate-performance'}'8c5e7fda*' "
    "{'high-performance'}'a1841308*' {'powersave'}default     {'balanced'}};"
    "$freq = [int]($p.CurrentClockSpeed);"
    "$maxf = [int]($p.MaxClockSpeed);"
    "$cores = [int]($p.NumberOfLogicalProcessors);"
    "$free = [int]($m.FreePhysicalMemory / 1024);"
    "$total = [int]($m.TotalVisibleMemorySize / 1024);"
    "$load = [math]::Round((Get-CimInstance "
    "Win32_PerfFormattedData_PerfOS_System).ProcessorQueueLength, 2);"
    "\"$gov|$freq|$maxf|$cores|$free|$total|$load\"";

namespace {

constexpr const char* kEol = "\r\n";

// One instance of a class: the first, or an empty object when there is none.
Json first_instance(const Machine& machine, const std::string& wmi_class) {
  auto all = machine.instances(wmi_class);
  return all.empty() ? Json::object() : all.front();
}

std::string registry_text(const Machine& m, const std::string& key, const std::string& name) {
  auto value = m.value(key, name);
  // A missing value expands to empty text, as $null does inside a PowerShell string.
  return value ? expand_value(*value) : std::string();
}

std::string service_status(const Machine& m, const std::string& name) {
  const Json* service = m.service(name);
  if (service == nullptr) return {};
  // A service without a "status" field also yields empty text.
  return service->value("status", "");
}

// How a .NET double prints in PowerShell: up to 15 significant digits, no
// trailing zeros, and never a negative zero.
std::string dotnet_double(double value) {
  // -0.0 compares equal to 0, so negative zero prints "0". %.15G keeps 15 significant digits and
  // drops trailing zeros, e.g. 2.0 gives "2" and 40.1 gives "40.1".
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return buffer;
}

// [math]::Round(x, digits): scale, round half to even, scale back.
double dotnet_round(double value, int digits) {
  double scale = std::pow(10.0, digits);
  // Under the default rounding mode, nearbyint rounds halves to even, e.g. dotnet_round(2.5, 0)
  // gives 2.
  return std::nearbyint(value * scale) / scale;
}

double property_number(const Json& instance, const std::string& property) {
  auto it = instance.find(property);
  // A missing or non-numeric property counts as 0, which thermal_answer treats as no reading and
  // live metrics print as "0".
  if (it == instance.end() || !it->is_number()) return 0;
  return it->get<double>();
}

// [int] on a double rounds half to even, like nearbyint.
long long dotnet_int(double value) { return static_cast<long long>(std::nearbyint(value)); }

std::string scan_answer(const Machine& m) {
  const Json cpu = first_instance(m, "Win32_Processor");
  const Json os = first_instance(m, "Win32_OperatingSystem");
  Json gpu = Json::object();
  for (const Json& controller : m.instances("Win32_VideoController")) {
    // `-notlike 'ROOT*'`: case-insensitive, and a missing id is not like it.
    std::string id = lower(expand_property(controller, "PNPDeviceID"));
    // A controller without an id expands to empty text and is taken. If every id begins with root,
    // gpu stays an empty object and the name field is empty.
    if (!id.starts_with("root")) {
      gpu = controller;
      break;
    }
  }
  const Json disk = first_instance(m, "Win32_DiskDrive");
  static const std::regex kPlatformClock("useplatformclock\\s+Yes", std::regex::icase);
  std::string boot = bcdedit_enum(m);
  // Line breaks become blanks, as -join ' ' makes of bcdedit's lines. The regex is
  // case-insensitive like -match, so "useplatformclock        Yes" matches.
  for (char& c : boot) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const bool hpet = std::regex_search(boot, kPlatformClock);

  const std::string fields[] = {
      expand_property(cpu, "Name"),
      registry_text(m, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                    "TcpAckFrequency"),
      expand_property(disk, "Model"),
      service_status(m, "AudioSrv"),
      registry_text(m,
                    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management",
                    "LargePageMinimum"),
      expand_property(cpu, "MaxClockSpeed"),
      expand_property(cpu, "CurrentClockSpeed"),
      expand_property(cpu, "LoadPercentage"),
      expand_property(gpu, "Name"),
      expand_property(os, "Caption"),
      m.text("os_version"),
      registry_text(m,
                    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects",
                    "VisualFXSetting"),
      registry_text(
          m, "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
          "NetworkThrottlingIndex"),
      registry_text(m, "HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"),
      registry_text(m, "HKCU\\Control Panel\\Desktop", "MenuShowDelay"),
      hpet ? "True" : "False",
      registry_text(m, "HKCU\\System\\GameConfigStore", "GameDVR_Enabled"),
      service_status(m, "SysMain"),
      registry_text(m, "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection",
                    "AllowTelemetry"),
  };
  std::string line;
  for (const std::string& field : fields) {
    // The separator goes before every field but the first. Empty fields keep their place, e.g.
    // "a||c", so the caller can split by position.
    if (&field != &fields[0]) line += '|';
    line += field;
  }
  return line + kEol;
}

std::string thermal_answer(const Machine& m) {
  const Json zone = first_instance(m, "MSAcpi_ThermalZoneTemperature");
  const double t = property_number(zone, "CurrentTemperature");
  // `if ($t)`: an absent or zero reading prints nothing.
  if (t == 0) return {};
  return dotnet_double(dotnet_round((t / 10) - 273.15, 1)) + kEol;
}

// String.Trim on the machine's texts, which hold no white space beyond ASCII.
std::string dotnet_trim(const std::string& text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  // For example, "  Startup \r" gives "Startup"; text that is all blanks gives empty text.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The first byte of the entry's StartupApproved value, as the listing query
// picks the key from the location, or empty when there is no binary value.
std::string startup_state(const Machine& m, const std::string& name, const std::string& location) {
  const std::string l = dotnet_trim(location);
  std::string upper = l;
  for (char& c : upper) {
    // ASCII-only upper-casing, which matches ToUpperInvariant on these ASCII texts.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // Comparisons are case-sensitive, like -ceq, -cne and .NET Contains. "Common Startup" gives
  // HKLM\...\StartupFolder, "Startup" gives HKCU\...\StartupFolder, and "HKU\S-1-5-...\Run" gives
  // HKCU\...\Run.
  const bool machine_hive =
      l == "Common Startup" || (l != "Startup" && upper.find("HKLM") != std::string::npos);
  const bool folder =
      l == "Startup" || l == "Common Startup" || l.find("Startup Folder") != std::string::npos;
  const std::string key =
      std::string(machine_hive ? "HKLM" : "HKCU") +
      "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\" +
      (folder ? "StartupFolder" : "Run");
  auto value = m.value(key, dotnet_trim(name));
  // Anything other than a Binary value whose array starts with an unsigned number yields empty
  // text, like $b = '' in the query.
  if (!value || value->type != "Binary" || !value->data.is_array() || value->data.empty() ||
      !value->data.front().is_number_unsigned()) {
    return {};
  }
  return std::to_string(value->data.front().get<unsigned>());
}

std::string startup_answer(const Machine& m) {
  std::string out;
  for (const Json& entry : m.instances("Win32_StartupCommand")) {
    const std::string name = expand_property(entry, "Name");
    const std::string location = expand_property(entry, "Location");
    // Name, command and location print as stored, like $_.Name in the query, while the lookup
    // itself uses the trimmed name.
    out += name + "|" + expand_property(entry, "Command") + "|" + location + "|" +
           startup_state(m, name, location) + kEol;
  }
  return out;
}

std::string live_metrics_answer(const Machine& m) {
  const Json p = first_instance(m, "Win32_Processor");
  const Json os = first_instance(m, "Win32_OperatingSystem");
  const Json perf = first_instance(m, "Win32_PerfFormattedData_PerfOS_System");
  std::string plan;
  // With no active scheme, plan stays empty and the default branch gives "balanced".
  if (auto line = active_scheme_line(m)) {
    static const std::regex kGuid(".*GUID: ([0-9a-f-]+).*");
    // The pattern must match the whole line, or the line is kept as is. For example, "Power Scheme
    // GUID: 8c5e7fda-...  (High performance)" becomes "8c5e7fda-...", which maps to
    // "high-performance".
    plan = std::regex_replace(*line, kGuid, "$1");
  }
  // switch -Wildcard: the patterns compare without regard to case.
  std::string key = lower(plan);
  std::string gov = "balanced";
  if (key.starts_with("e9a42b02")) {
    gov = "ultimate-performance";
  } else if (key.starts_with("8c5e7fda")) {
    gov = "high-performance";
  } else if (key.starts_with("a1841308")) {
    gov = "powersave";
  }
  auto number = [](const Json& instance, const char* property) {
    return std::to_string(dotnet_int(property_number(instance, property)));
  };
  const std::string fields[] = {
      gov,
      number(p, "CurrentClockSpeed"),
      number(p, "MaxClockSpeed"),
      number(p, "NumberOfLogicalProcessors"),
      std::to_string(dotnet_int(property_number(os, "FreePhysicalMemory") / 1024)),
      std::to_string(dotnet_int(property_number(os, "TotalVisibleMemorySize") / 1024)),
      dotnet_double(dotnet_round(property_number(perf, "ProcessorQueueLength"), 2)),
  };
  std::string line;
  for (const std::string& field : fields) {
    if (&field != &fields[0]) line += '|';
    line += field;
  }
  return line + kEol;
}

// The text between two fixed parts; nothing when `text` does not start with
// `before` or lacks `after`.
std::optional<std::string_view> between(std::string_view& text, std::string_view before,
                                        std::string_view after) {
  // An empty `before` always matches. On success, `text` moves past `after`; when `after` is
  // missing, `before` has already been removed. The result points into the caller's string.
  if (!text.starts_with(before)) return std::nullopt;
  text.remove_prefix(before.size());
  auto end = text.find(after);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view hole = text.substr(0, end);
  text.remove_prefix(end + after.size());
  return hole;
}

}  // namespace

std::string expand_value(const RegValue& value) {
  const Json& data = value.data;
  if (value.type == "DWord" && data.is_number()) {
    // PowerShell reads a DWORD as a signed 32-bit number.
    return std::to_string(static_cast<std::int32_t>(data.get<std::uint32_t>()));
  }
  if (value.type == "QWord" && data.is_number()) {
    // The same reinterpretation at 64 bits.
    return std::to_string(static_cast<std::int64_t>(data.get<std::uint64_t>()));
  }
  if (data.is_array()) {
    // Arrays expand with their elements separated by blanks.
    std::string out;
    for (const Json& item : data) {
      if (!out.empty()) out += ' ';
      out += item.is_string() ? item.get<std::string>() : item.dump();
    }
    return out;
  }
  if (data.is_string()) return data.get<std::string>();
  // Any other number prints as its JSON text; booleans, objects and nulls give empty text.
  if (data.is_number()) return data.dump();
  return {};
}

std::string expand_property(const Json& instance, const std::string& property) {
  auto it = instance.find(property);
  // Missing and null properties expand to empty text. Numbers print as JSON, e.g. 3801 gives
  // "3801".
  if (it == instance.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "True" : "False";
  return it->dump();
}

std::string bcdedit_enum(const Machine& m) {
  // Fixed boot entries; the only part that depends on the machine is the useplatformclock line
  // appended below.
  std::string out =
      "\r\nWindows Boot Manager\r\n"
      "--------------------\r\n"
      "identifier              {bootmgr}\r\n"
      "device                  partition=\\Device\\HarddiskVolume1\r\n"
      "path                    \\EFI\\Microsoft\\Boot\\bootmgfw.efi\r\n"
      "description             Windows Boot Manager\r\n"
      "locale                  en-US\r\n"
      "default                 {current}\r\n"
      "displayorder            {current}\r\n"
      "timeout                 30\r\n"
      "\r\nWindows Boot Loader\r\n"
      "-------------------\r\n"
      "identifier              {current}\r\n"
      "device                  partition=C:\r\n"
      "path                    \\WINDOWS\\system32\\winload.efi\r\n"
      "description             Windows 10\r\n"
      "locale                  en-US\r\n"
      "osdevice                partition=C:\r\n"
      "systemroot              \\WINDOWS\r\n"
      "nx                      OptIn\r\n"
      "bootmenupolicy          Standard\r\n";
  if (m.flag("useplatformclock")) out += "useplatformclock        Yes\r\n";
  return out;
}

std::optional<std::string> active_scheme_line(const Machine& m) {
  const std::string guid = m.text("active_power_scheme");
  // An empty or missing GUID means no active scheme at all.
  if (guid.empty()) return std::nullopt;
  std::string name = m.scheme_name(guid).value_or("Custom");
  // For example, GUID G named "Balanced" gives "Power Scheme GUID: G  (Balanced)".
  return "Power Scheme GUID: " + guid + "  (" + name + ")";
}

std::optional<StartupSwitch> parse_startup_switch(std::string_view script) {
  // The fixed pieces must appear in order with nothing between them but the four holes. For
  // example, "$path = 'HKCU:\...\StartupApproved\Run'; if ... [byte[]](3,0,0,0,0,0,0,0,0,0,0,0);
  // Set-ItemProperty -Path $path -Name 'Steam' -Value ..." gives {HKCU, Run, 3, Steam}.
  std::string_view rest = script;
  auto hive =
      between(rest, "$path = '",
              ":\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
  if (!hive) return std::nullopt;
  auto subkey = between(rest, "",
                        "'; if (!(Test-Path $path)) { New-Item -Path $path -Force | "
                        "Out-Null }; $bytes = [byte[]](");
  if (!subkey) return std::nullopt;
  auto state = between(rest, "", ",0,0,0,0,0,0,0,0,0,0,0); Set-ItemProperty -Path $path -Name ");
  if (!state) return std::nullopt;
  constexpr std::string_view kTail =
      " -Value $bytes -Type Binary -ErrorAction Stop; Write-Output OK";
  if (!rest.ends_with(kTail)) return std::nullopt;
  std::string_view quoted = rest.substr(0, rest.size() - kTail.size());
  std::size_t pos = 0;
  auto name = read_single_quoted(quoted, pos);
  // The name must be one single-quoted literal that fills the whole gap before the tail.
  if (!name || pos != quoted.size()) return std::nullopt;
  auto number = parse_ps_integer(std::string(*state));
  // The state must be an integer from 0 to 255, the range of the first byte it becomes.
  if (!number || *number < 0 || *number > 255) return std::nullopt;
  return StartupSwitch{std::string(*hive), std::string(*subkey), static_cast<int>(*number), *name};
}

std::optional<std::string> answer_probe(std::string_view script, const Machine& machine) {
  // Only exact text matches count; a single changed blank makes the caller fall through to other
  // handling.
  if (script == kScanProbe) return scan_answer(machine);
  if (script == kThermalProbe) return thermal_answer(machine);
  if (script == kStartupQuery) return startup_answer(machine);
  if (script == kLiveMetricsProbe) return live_metrics_answer(machine);
  return std::nullopt;
}

}  // namespace winsim
