/*
 * Gathers one machine scan: the OS facts first, then the main and thermal PowerShell probes run
 * one after the other, all handed to build_system_scan, which turns what could not be read into
 * the record's defaults.
 */
#include "inspect/scanner.h"

#include <string>

#include "core/process.h"
#include "inspect/probe_fields.h"
#include "inspect/texts.h"
#include "platform/system_info.h"

namespace zuv::inspect {
namespace {

constexpr std::uint64_t kScanProbeLimitSecs = 10;
constexpr std::uint64_t kThermalProbeLimitSecs = 3;

}  // namespace

SystemScan collect_system_scan() {
  SystemFacts facts;
  facts.logical_processors = platform::logical_processor_count();
  facts.power_scheme_guid = platform::active_power_scheme_guid(core::run_tool);
  // When the memory call fails, both byte counts stay empty and build_system_scan gets nothing for
  // them.
  if (const auto memory = platform::memory_status()) {
    facts.mem_total_bytes = memory->total_bytes;
    facts.mem_available_bytes = memory->available_bytes;
  }
  const auto scan_output =
      core::run_powershell(std::string(texts::kScanProbeScript), kScanProbeLimitSecs);
  const auto thermal_output =
      core::run_powershell(std::string(texts::kThermalProbeScript), kThermalProbeLimitSecs);
  facts.ac_line_status = platform::ac_line_status();
  return build_system_scan(facts, scan_output, thermal_output);
}

}  // namespace zuv::inspect
