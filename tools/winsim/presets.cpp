/*
 * Builds named machine states as JSON for the simulator. base_machine lays down every top-level
 * field with a default, plus a registry of empty keys. desktop adds registry values, WMI
 * instances, installed files and restart resets on top of that. laptop and tuned each start from
 * desktop and override parts of it, while absent starts from the base and blanks the version,
 * power scheme and services. preset maps a name to one of these.
 */
#include "machine.h"

namespace winsim {
namespace {

// Keys are hive-prefixed paths with single backslashes; the same spelling serves as the object key
// under "registry" and as the key probes.cpp looks values up by.
constexpr const char* kTcpip = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const char* kMemory =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
constexpr const char* kVisualEffects =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects";
constexpr const char* kSystemProfile =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile";
constexpr const char* kGraphics = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
constexpr const char* kDesktop = "HKCU\\Control Panel\\Desktop";
constexpr const char* kGameConfig = "HKCU\\System\\GameConfigStore";
constexpr const char* kPolicies = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows";
constexpr const char* kDataCollection =
    "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection";
constexpr const char* kPriority = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl";
constexpr const char* kUserRun = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kMachineRun = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Shared by the WMI startup entry, the Run value and the installed-files list, so all three name
// the same file.
constexpr const char* kJavaUpdater =
    "C:\\Program Files (x86)\\Common Files\\Java\\Java Update\\jusched.exe";

// Registry values take the {"type","data"} shape. A DWord is stored unsigned, so dword(0xffffffff)
// stays 4294967295 here and is printed as -1 by expand_value.
Json dword(std::uint32_t v) { return Json{{"type", "DWord"}, {"data", v}}; }
Json text(const std::string& v) { return Json{{"type", "String"}, {"data", v}}; }

// Keys every Windows installation has, without the values the probes read.
Json bare_registry() {
  // Each key in the loop exists but holds no values, so a probe reading one of them gets empty
  // text. kDataCollection is left out and only tuned creates it.
  Json r = Json::object();
  for (const char* key : {kTcpip, kMemory, kVisualEffects, kSystemProfile, kGraphics, kDesktop,
                          kGameConfig, kPolicies, kPriority, kUserRun, kMachineRun}) {
    r[key] = Json::object();
  }
  // Two interface subkeys exist, one with a DHCP address value and one empty.
  r[std::string(kTcpip) + "\\Interfaces"] = Json::object();
  r[std::string(kTcpip) + "\\Interfaces\\{6f1d2a3b-0c4e-4b5a-9d8e-7f6a5b4c3d2e}"] =
      Json{{"DhcpIPAddress", text("192.168.1.20")}};
  r[std::string(kTcpip) + "\\Interfaces\\{a2b3c4d5-e6f7-4a8b-9c0d-1e2f3a4b5c6d}"] = Json::object();
  // RunOnce and StartupApproved\Run exist empty in both hives, ready for values written later.
  r["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"] = Json::object();
  r["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"] = Json::object();
  r["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"] =
      Json::object();
  r["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"] =
      Json::object();
  return r;
}

Json power_schemes() {
  // Maps each scheme GUID constant to its display name; active_scheme_line takes the name from
  // here, or "Custom" for a GUID not listed.
  return Json{{kBalancedScheme, "Balanced"},
              {kHighPerformanceScheme, "High performance"},
              {kPowerSaverScheme, "Power saver"},
              {kUltimateScheme, "Ultimate Performance"}};
}

// Every preset starts from these fields. Elevation "accept" matches none of the special answers in
// elevate, so prompts run the wrapper normally. The lists, the grants map and boot_count start
// empty or at zero, and pending_reboot starts as null.
Json base_machine() {
  Json m;
  m["os_version"] = "10.0.19045.0";
  m["on_battery"] = false;
  m["hklm_writable"] = true;
  m["elevation"] = "accept";
  m["useplatformclock"] = false;
  m["active_power_scheme"] = kBalancedScheme;
  m["power_schemes"] = power_schemes();
  m["registry"] = bare_registry();
  // Only AudioSrv and SysMain exist; a probe for any other service gets an empty status.
  m["services"] = Json{{"AudioSrv", {{"status", "Running"}, {"start_type", "Automatic"}}},
                       {"SysMain", {{"status", "Running"}, {"start_type", "Automatic"}}}};
  m["wmi"] = Json::object();
  m["pending_reboot"] = nullptr;
  m["restart_resets"] = Json::array();
  m["boot_count"] = 0;
  m["runonce_ran"] = Json::array();
  m["folder_grants"] = Json::object();
  m["elevations"] = Json::array();
  return m;
}

// Each entry's Location decides which StartupApproved key startup_state reads. SecurityHealth's
// HKLM path goes to HKLM\...\Run, "Startup" goes to HKCU\...\StartupFolder, and the HKU user paths
// contain no "HKLM", so they go to HKCU\...\Run.
Json startup_commands() {
  const std::string user_run =
      "HKU\\S-1-5-21-3623811015-3361044348-30300820-1013\\SOFTWARE\\Microsoft\\Windows\\"
      "CurrentVersion\\Run";
  return Json::array(
      {{{"Name", "OneDrive"},
        {"Command",
         "\"C:\\Users\\user\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" /background"},
        {"Location", user_run}},
       {{"Name", "SecurityHealth"},
        {"Command", "%windir%\\system32\\SecurityHealthSystray.exe"},
        {"Location", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}},
       {{"Name", "Steam"},
        {"Command", "\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent"},
        {"Location", user_run}},
       {{"Name", "Send to OneNote"},
        {"Command", "C:\\PROGRA~1\\MICROS~1\\Office16\\ONENOTEM.EXE /tsr"},
        {"Location", "Startup"}},
       {{"Name", "SunJavaUpdateSched"},
        {"Command", std::string("\"") + kJavaUpdater + "\""},
        {"Location", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}},
       // Left behind by a program that has been uninstalled: its file is gone.
       {{"Name", "Spotify"},
        {"Command", "\"C:\\Users\\user\\AppData\\Roaming\\Spotify\\Spotify.exe\" /background"},
        {"Location", user_run}}});
}

// The startup programs' files that are installed, as their commands name them.
Json startup_files() {
  // Every startup command's file except Spotify's, written without quotes or arguments, so Spotify
  // is the one entry whose file is missing.
  return Json::array({"C:\\Users\\user\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe",
                      "%windir%\\system32\\SecurityHealthSystray.exe",
                      "C:\\Program Files (x86)\\Steam\\steam.exe",
                      "C:\\PROGRA~1\\MICROS~1\\Office16\\ONENOTEM.EXE", kJavaUpdater});
}

Json desktop() {
  // The Run values below repeat the Run-located startup commands with identical command texts; the
  // OneNote entry, located in "Startup", has none.
  Json m = base_machine();
  Json& r = m["registry"];
  r[kVisualEffects]["VisualFXSetting"] = dword(0);
  r[kSystemProfile]["NetworkThrottlingIndex"] = dword(10);
  r[kSystemProfile]["SystemResponsiveness"] = dword(20);
  r[kGraphics]["HwSchMode"] = dword(1);
  r[kDesktop]["MenuShowDelay"] = text("400");
  r[kGameConfig]["GameDVR_Enabled"] = dword(1);
  r[kPriority]["Win32PrioritySeparation"] = dword(2);
  r[kUserRun]["OneDrive"] =
      text("\"C:\\Users\\user\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" /background");
  r[kUserRun]["Steam"] = text("\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent");
  r[kMachineRun]["SecurityHealth"] = text("%windir%\\system32\\SecurityHealthSystray.exe");
  r[kMachineRun]["SunJavaUpdateSched"] = text(std::string("\"") + kJavaUpdater + "\"");
  r[kUserRun]["Spotify"] =
      text("\"C:\\Users\\user\\AppData\\Roaming\\Spotify\\Spotify.exe\" /background");
  m["files"] = startup_files();
  Json& w = m["wmi"];
  // WMI classes hold arrays of instances. Probes mostly take the first one; for video controllers,
  // the first whose PNPDeviceID does not begin with ROOT is taken, so the NVIDIA card is reported
  // instead of the remote display adapter.
  w["Win32_Processor"] = Json::array({{{"Name", "AMD Ryzen 7 5800X 8-Core Processor"},
                                       {"MaxClockSpeed", 3801},
                                       {"CurrentClockSpeed", 3801},
                                       {"LoadPercentage", 7},
                                       {"NumberOfLogicalProcessors", 16}}});
  // Memory sizes are in kilobytes. The live metrics probe divides them by 1024 and rounds half to
  // even: 16713216 gives 16321.5, reported as 16322, and 9437696 gives 9216.5, reported as 9216.
  w["Win32_OperatingSystem"] = Json::array({{{"Caption", "Microsoft Windows 10 Pro"},
                                             {"FreePhysicalMemory", 9437696},
                                             {"TotalVisibleMemorySize", 16713216}}});
  w["Win32_VideoController"] = Json::array(
      {{{"Name", "Microsoft Remote Display Adapter"}, {"PNPDeviceID", "ROOT\\DISPLAY\\0000"}},
       {{"Name", "NVIDIA GeForce RTX 3070"},
        {"PNPDeviceID", "PCI\\VEN_10DE&DEV_2484&SUBSYS_146B10DE&REV_A1\\4&2B8E0B4&0&0019"}}});
  w["Win32_DiskDrive"] =
      Json::array({{{"Model", "Samsung SSD 970 EVO Plus 1TB"}}, {{"Model", "ST2000DM008-2FR102"}}});
  w["Win32_StartupCommand"] = startup_commands();
  // The temperature is in tenths of a kelvin; thermal_answer turns it into degrees Celsius with
  // one decimal.
  w["MSAcpi_ThermalZoneTemperature"] = Json::array({{{"CurrentTemperature", 3132}}});
  w["Win32_PerfFormattedData_PerfOS_System"] = Json::array({{{"ProcessorQueueLength", 2}}});
  // Settings that Windows puts back at the next start (a feature update, a
  // vendor service): the post-reboot check finds them lost.
  m["restart_resets"] = Json::array({{{"kind", "registry"},
                                      {"key", kGameConfig},
                                      {"name", "GameDVR_Enabled"},
                                      {"value", dword(1)}},
                                     {{"kind", "service"},
                                      {"name", "SysMain"},
                                      {"status", "Running"},
                                      {"start_type", "Automatic"}}});
  return m;
}

Json laptop() {
  // Copies everything from desktop, including the startup entries, Run values and files, then
  // replaces the hardware instances. With a single video controller, that one is reported.
  Json m = desktop();
  m["on_battery"] = true;
  m["os_version"] = "10.0.22631.0";
  Json& w = m["wmi"];
  w["Win32_Processor"] = Json::array({{{"Name", "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"},
                                       {"MaxClockSpeed", 2803},
                                       {"CurrentClockSpeed", 1198},
                                       {"LoadPercentage", 23},
                                       {"NumberOfLogicalProcessors", 8}}});
  w["Win32_OperatingSystem"] = Json::array({{{"Caption", "Microsoft Windows 11 Home"},
                                             {"FreePhysicalMemory", 2871296},
                                             {"TotalVisibleMemorySize", 8174120}}});
  w["Win32_VideoController"] = Json::array(
      {{{"Name", "Intel(R) Iris(R) Xe Graphics"},
        {"PNPDeviceID", "PCI\\VEN_8086&DEV_9A49&SUBSYS_0A1F1028&REV_01\\3&11583659&0&10"}}});
  w["Win32_DiskDrive"] = Json::array({{{"Model", "NVMe SAMSUNG MZVLB512HBJQ-000L7"}}});
  w["MSAcpi_ThermalZoneTemperature"] = Json::array({{{"CurrentTemperature", 3282}}});
  w["Win32_PerfFormattedData_PerfOS_System"] = Json::array({{{"ProcessorQueueLength", 0}}});
  // The vendor's power service chooses the plan again at every start.
  m["restart_resets"] = Json::array({{{"kind", "power_scheme"}, {"guid", kBalancedScheme}}});
  return m;
}

Json tuned() {
  // Starts from desktop and flips the values the scan probe reads. NetworkThrottlingIndex
  // 0xffffffff is printed as -1, and the DataCollection key is created here with its only value.
  // The restart resets are cleared, so nothing is put back at the next start.
  Json m = desktop();
  m["active_power_scheme"] = kUltimateScheme;
  Json& r = m["registry"];
  r[kTcpip]["TcpAckFrequency"] = dword(1);
  r[kMemory]["LargePageMinimum"] = dword(0);
  r[kVisualEffects]["VisualFXSetting"] = dword(2);
  r[kSystemProfile]["NetworkThrottlingIndex"] = dword(0xffffffffu);
  r[kGraphics]["HwSchMode"] = dword(2);
  r[kDesktop]["MenuShowDelay"] = text("0");
  r[kGameConfig]["GameDVR_Enabled"] = dword(0);
  r[kDataCollection] = Json{{"AllowTelemetry", dword(1)}};
  m["services"]["SysMain"] = {{"status", "Stopped"}, {"start_type", "Disabled"}};
  m["restart_resets"] = Json::array();
  return m;
}

// With an empty active_power_scheme, active_scheme_line returns nothing and live metrics fall back
// to "balanced". An empty os_version and no services leave those scan fields empty; the WMI data
// stays empty and the registry bare.
Json absent() {
  Json m = base_machine();
  m["os_version"] = "";
  m["active_power_scheme"] = "";
  m["services"] = Json::object();
  return m;
}

}  // namespace

// Names compare exactly and case-sensitively; any other name yields nothing.
std::optional<Json> preset(const std::string& name) {
  if (name == "desktop") return desktop();
  if (name == "laptop") return laptop();
  if (name == "tuned") return tuned();
  if (name == "absent") return absent();
  return std::nullopt;
}

}  // namespace winsim
