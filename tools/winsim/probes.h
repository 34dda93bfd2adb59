#pragma once

// The fixed PowerShell command lines that the program sends, and what Windows
// PowerShell prints for each of them on a given machine. The texts are kept
// here byte for byte, separately from the program's own copies, so that any
// drift in the program's bytes makes winsim stop recognising them.

#include <optional>
#include <string>
#include <string_view>

#include "machine.h"

namespace winsim {

extern const std::string_view kScanProbe;
extern const std::string_view kThermalProbe;
extern const std::string_view kStartupQuery;
extern const std::string_view kLiveMetricsProbe;

// The answer of a recognised probe (its standard output), or nothing when the
// text is none of the four probes.
[[nodiscard]] std::optional<std::string> answer_probe(std::string_view script,
                                                      const Machine& machine);

// A StartupApproved switch: the command line with its four holes filled.
struct StartupSwitch {
  std::string hive;  // "HKLM" or "HKCU"
  std::string subkey;
  int state = 0;  // the first byte written
  std::string name;
};
[[nodiscard]] std::optional<StartupSwitch> parse_startup_switch(std::string_view script);

// How PowerShell expands a registry value or a WMI property inside a string.
[[nodiscard]] std::string expand_value(const RegValue& value);
[[nodiscard]] std::string expand_property(const Json& instance, const std::string& property);

// What `bcdedit /enum` prints for the machine.
[[nodiscard]] std::string bcdedit_enum(const Machine& machine);

// What `powercfg /getactivescheme` prints, or nothing when no scheme is active.
[[nodiscard]] std::optional<std::string> active_scheme_line(const Machine& machine);

}  // namespace winsim
