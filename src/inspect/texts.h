/*
 * Holds the fixed PowerShell scripts, the trust keyword lists and the page's messages. The scan
 * probe prints nineteen "|"-separated values and the live metrics probe seven, each in one fixed
 * order, so adding or moving a value changes what every later position means to whoever splits
 * that line. The startup query repeats the key choice of startup_approved_key, using -ceq for the
 * exact names and ToUpperInvariant for the HKLM test, so the two must change together.
 * kStartupApprovedScript writes a twelve-byte value whose first byte is the state, and prints OK
 * only when Set-ItemProperty did not stop on error.
 */
#pragma once

// The fixed texts of system inspection: the PowerShell probes (recognised by
// their exact bytes on the other side, so never reformat them), the keyword
// lists of the startup trust classes, and every message the page shows.

#include <array>
#include <string_view>

namespace zuv::inspect::texts {

// --- Probes -------------------------------------------------------------------------
// Nineteen values on one line separated by "|". One line, no line breaks.
inline constexpr std::string_view kScanProbeScript =
    R"ps($cpu  = Get-CimInstance Win32_Processor | Select-Object -First 1;)ps"
    R"ps($os   = Get-CimInstance Win32_OperatingSystem;)ps"
    R"ps($gpu  = (Get-CimInstance Win32_VideoController -ErrorAction SilentlyContinue | Where-Object {$_.PNPDeviceID -notlike 'ROOT*'} | Select-Object -First 1);)ps"
    R"ps($nagle = (Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters' -Name TcpAckFrequency -ErrorAction SilentlyContinue).TcpAckFrequency;)ps"
    R"ps($lp   = (Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management' -Name LargePageMinimum -ErrorAction SilentlyContinue).LargePageMinimum;)ps"
    R"ps($disk = (Get-CimInstance Win32_DiskDrive -ErrorAction SilentlyContinue | Select-Object -First 1).Model;)ps"
    R"ps($audio = (Get-Service -Name AudioSrv -ErrorAction SilentlyContinue).Status;)ps"
    R"ps($vfx  = (Get-ItemProperty 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Explorer\VisualEffects' -Name VisualFXSetting -ErrorAction SilentlyContinue).VisualFXSetting;)ps"
    R"ps($nti  = (Get-ItemProperty 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile' -Name NetworkThrottlingIndex -ErrorAction SilentlyContinue).NetworkThrottlingIndex;)ps"
    R"ps($hws  = (Get-ItemProperty 'HKLM:\SYSTEM\CurrentControlSet\Control\GraphicsDrivers' -Name HwSchMode -ErrorAction SilentlyContinue).HwSchMode;)ps"
    R"ps($msd  = (Get-ItemProperty 'HKCU:\Control Panel\Desktop' -Name MenuShowDelay -ErrorAction SilentlyContinue).MenuShowDelay;)ps"
    R"ps($hpet = ((bcdedit /enum) -join ' ') -match 'useplatformclock\s+Yes';)ps"
    R"ps($dvr  = (Get-ItemProperty 'HKCU:\System\GameConfigStore' -Name GameDVR_Enabled -ErrorAction SilentlyContinue).GameDVR_Enabled;)ps"
    R"ps($sysm = (Get-Service -Name SysMain -ErrorAction SilentlyContinue).Status;)ps"
    R"ps($telm = (Get-ItemProperty 'HKLM:\SOFTWARE\Policies\Microsoft\Windows\DataCollection' -Name AllowTelemetry -ErrorAction SilentlyContinue).AllowTelemetry;)ps"
    R"ps("$($cpu.Name)|$nagle|$disk|$audio|$lp|$($cpu.MaxClockSpeed)|$($cpu.CurrentClockSpeed)|$($cpu.LoadPercentage)|$($gpu.Name)|$($os.Caption)|$([System.Environment]::OSVersion.Version.ToString())|$vfx|$nti|$hws|$msd|$hpet|$dvr|$sysm|$telm")ps";

// The first thermal zone in degrees Celsius to one decimal, or nothing.
inline constexpr std::string_view kThermalProbeScript =
    R"ps($t = (Get-CimInstance -Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature -ErrorAction SilentlyContinue | Select-Object -First 1).CurrentTemperature; if ($t) { [math]::Round(($t / 10) - 273.15, 1) })ps";

// One "name|command|location|state" line per startup entry. The state is the
// first byte, in decimal, of the entry's StartupApproved value (empty when it
// has none), read from the key that startup_approved_key names for the
// location, so that a switch this program wrote is read back where it wrote it.
inline constexpr std::string_view kStartupQueryScript =
    R"ps(Get-CimInstance Win32_StartupCommand | ForEach-Object { )ps"
    R"ps($n = "$($_.Name)".Trim(); $l = "$($_.Location)".Trim(); )ps"
    R"ps($h = if ($l -ceq 'Common Startup' -or ($l -cne 'Startup' -and $l.ToUpperInvariant().Contains('HKLM'))) { 'HKLM' } else { 'HKCU' }; )ps"
    R"ps($s = if ($l -ceq 'Startup' -or $l -ceq 'Common Startup' -or $l.Contains('Startup Folder')) { 'StartupFolder' } else { 'Run' }; )ps"
    R"ps($k = Get-Item -LiteralPath "$($h):\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\$s" -ErrorAction SilentlyContinue; )ps"
    R"ps($v = if ($k) { $k.GetValue($n) } else { $null }; )ps"
    R"ps($b = if ($v -is [byte[]] -and $v.Length -gt 0) { $v[0] } else { '' }; )ps"
    R"ps("$($_.Name)|$($_.Command)|$($_.Location)|$b" })ps";

// Holes, in order: hive, subkey, state byte, name (quotes doubled).
inline constexpr std::string_view kStartupApprovedScript =
    R"ps($path = '{}:\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\{}'; if (!(Test-Path $path)) { New-Item -Path $path -Force | Out-Null }; $bytes = [byte[]]({},0,0,0,0,0,0,0,0,0,0,0); Set-ItemProperty -Path $path -Name '{}' -Value $bytes -Type Binary -ErrorAction Stop; Write-Output OK)ps";

// Seven values on one line separated by "|". One line, no line breaks.
inline constexpr std::string_view kLiveMetricsProbeScript =
    R"ps($p = (Get-CimInstance Win32_Processor | Select-Object -First 1);)ps"
    R"ps($m = Get-CimInstance Win32_OperatingSystem;)ps"
    R"ps($plan = (powercfg /getactivescheme) -replace '.*GUID: ([0-9a-f-]+).*','$1';)ps"
    R"ps($gov = switch -Wildcard ($plan) {'e9a42b02*' {'ultimate-performance'}'8c5e7fda*' {'high-performance'}'a1841308*' {'powersave'}default     {'balanced'}};)ps"
    R"ps($freq = [int]($p.CurrentClockSpeed);)ps"
    R"ps($maxf = [int]($p.MaxClockSpeed);)ps"
    R"ps($cores = [int]($p.NumberOfLogicalProcessors);)ps"
    R"ps($free = [int]($m.FreePhysicalMemory / 1024);)ps"
    R"ps($total = [int]($m.TotalVisibleMemorySize / 1024);)ps"
    R"ps($load = [math]::Round((Get-CimInstance Win32_PerfFormattedData_PerfOS_System).ProcessorQueueLength, 2);)ps"
    R"ps("$gov|$freq|$maxf|$cores|$free|$total|$load")ps";

// --- Startup trust keywords (lower case, matched inside "name command") -----------------
inline constexpr std::array<std::string_view, 43> kNeverTouchKeywords = {
    "defender",      "msmpeng",      "antivirus",       "avast",
    "avg",           "bitdefender",  "kaspersky",       "eset",
    "malwarebytes",  "norton",       "mcafee security", "onedrive",
    "dropbox",       "google drive", "googledrive",     "box sync",
    "nextcloud",     "nordvpn",      "expressvpn",      "openvpn",
    "wireguard",     "protonvpn",    "surfshark",       "realtek hd audio",
    "ravcpl",        "nahimic",      "audio enhancer",  "nvidia container",
    "nvidia tray",   "amd software", "intel graphics",  "logitech",
    "razer synapse", "steelseries",  "corsair",         "networkmanager",
    "nm-applet",     "pulseaudio",   "pipewire",        "wireplumber",
    "ibus",          "fcitx",        "bluetooth"};

// Searched only when no never-touch keyword matched, with the same substring test on the
// lower-cased "{name} {command}". An entry must therefore be lower case to ever match, and a short
// one can also hit inside a longer word of an unrelated command. Order inside the list does not
// matter, since any hit gives Safe. The declared size must be raised with each added keyword, or
// the array fails to compile.
inline constexpr std::array<std::string_view, 18> kSafeKeywords = {"adobe updater",
                                                                   "adobe arm",
                                                                   "adobereader_de",
                                                                   "jusched",
                                                                   "sunjavaupdatesched",
                                                                   "hp support assistant",
                                                                   "dell supportassist",
                                                                   "lenovo vantage",
                                                                   "asus giftbox",
                                                                   "msi center",
                                                                   "realtek update",
                                                                   "skypeupdate",
                                                                   "googleupdate",
                                                                   "mcupdate",
                                                                   "epson",
                                                                   "canon my printer",
                                                                   "brother status monitor",
                                                                   "qttask"};

// --- Answers ---------------------------------------------------------------------------
inline constexpr std::string_view kScanTaskFailed = "Error interno esperando el escaneo: {}";
// One hole, for the reader's message with its position that parse_scan_json returns, so the shown
// text is this prefix followed by that message.
inline constexpr std::string_view kInvalidScanJson = "Scan JSON inválido: {}";
// Same shape as the scan message: one hole, for the text of the error that stopped the read.
inline constexpr std::string_view kInvalidCategoriesJson = "Categories JSON inválido: {}";
// One hole, for the text of the error met while the startup entries were being listed.
inline constexpr std::string_view kStartupScanFailed =
    "Error interno escaneando programas de inicio: {}";
// Filled by startup_switch_script with the id exactly as it was given, when that id holds no "::"
// to split at.
inline constexpr std::string_view kInvalidStartupId = "Id de programa de inicio inválido: {}";
// Filled by toggle_startup_item with the entry's name and then kSwitchedOn or kSwitchedOff, and
// only after the write script printed OK.
inline constexpr std::string_view kStartupSwitched = "{} {}";
// Chosen when the entry was switched on; kSwitchedOff below when it was switched off.
inline constexpr std::string_view kSwitchedOn = "reactivado";
inline constexpr std::string_view kSwitchedOff = "desactivado";
// Holes in order: the verb, kSwitchOnVerb or kSwitchOffVerb, then the entry's name inside single
// quotes; used for every switch that did not print OK, a timeout included.
inline constexpr std::string_view kSwitchFailed = "No se pudo {} '{}'";
// Picked by the state that was asked for, not by the entry's state before the switch.
inline constexpr std::string_view kSwitchOnVerb = "reactivar";
inline constexpr std::string_view kSwitchOffVerb = "desactivar";
// Complete sentences with no hole, shown as they stand.
inline constexpr std::string_view kZuvGuardNotImplemented =
    "ZuvGuard Moderado no está implementado en Windows todavía.";
inline constexpr std::string_view kZuvGuardStopped = "Sesión Moderado cerrada.";

}  // namespace zuv::inspect::texts
