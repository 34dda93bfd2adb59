#pragma once

#include "inspect/system_scan.h"

namespace zuv::inspect {

// Scans the machine: the OS calls, then the main probe (10 s) and the thermal
// probe (3 s), one after the other. Blocks while they run; never fails, a
// value that cannot be read takes its fixed default.
[[nodiscard]] SystemScan collect_system_scan();

}  // namespace zuv::inspect
