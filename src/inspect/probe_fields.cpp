#include "inspect/probe_fields.h"

#include <charconv>

#include "text/text.h"

namespace zuv::inspect {
namespace {

constexpr std::size_t kScanFieldCount = 19;
constexpr std::size_t kDiskModelMaxBytes = 30;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<std::uint32_t> probe_u32(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<float> probe_decimal(std::string_view field) {
  // from_chars takes no "+" of its own; a second sign after it must still fail.
  if (field.starts_with('+')) {
    field.remove_prefix(1);
    if (field.starts_with('+') || field.starts_with('-')) return std::nullopt;
  }
  if (field.empty()) return std::nullopt;
  float value = 0.0F;
  const auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (failure != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::string_view probe_line(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (contains(line, "|")) return line;
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return {};
}

std::vector<std::string> probe_fields(std::string_view line, std::size_t count) {
  std::vector<std::string> fields;
  fields.reserve(count);
  // An empty line has no pieces at all, so every field stays empty.
  while (!line.empty() && fields.size() < count) {
    const std::size_t bar = line.find('|');
    fields.emplace_back(text::trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  fields.resize(count);
  return fields;
}

std::string governor_for_scheme(const std::optional<std::string>& guid) {
  if (!guid) return "balanced";
  if (*guid == "a1841308-3541-4fab-bc81-f71556f20b4a") return "powersave";
  if (*guid == "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c") return "high-performance";
  if (*guid == "e9a42b02-d5df-448d-aa00-03f14749eb61") return "ultimate-performance";
  return "balanced";
}

SystemScan build_system_scan(const SystemFacts& facts,
                             const std::optional<std::string>& scan_probe_output,
                             const std::optional<std::string>& thermal_output) {
  SystemScan scan;
  scan.cpu_cores = facts.logical_processors;
  scan.cpu_governor = governor_for_scheme(facts.power_scheme_guid);
  scan.mem_total_mb = facts.mem_total_bytes.value_or(0) / 1048576;
  scan.mem_available_mb = facts.mem_available_bytes.value_or(0) / 1048576;

  const std::vector<std::string> f =
      probe_fields(probe_line(scan_probe_output.value_or("")), kScanFieldCount);

  scan.cpu_model = f[0].empty() ? "unknown CPU" : f[0];
  scan.dirty_ratio = f[1] == "1" ? 5 : 20;
  scan.disk_scheduler = f[2].empty()
                            ? std::string("windows-default")
                            : std::string(text::cut_at_char_boundary(f[2], kDiskModelMaxBytes));
  const std::string disk_lower = text::to_lower(scan.disk_scheduler);
  scan.nvme_queue_depth = contains(disk_lower, "nvme") || contains(disk_lower, "ssd") ? "32" : "64";
  scan.audio_server = contains(f[3], "Running") ? "wasapi" : "unknown";
  scan.hugepages = f[4] == "0" ? "always" : "madvise";
  scan.cpu_max_freq_mhz = probe_u32(f[5]).value_or(0);
  scan.cpu_min_freq_mhz = probe_u32(f[6]).value_or(0);
  scan.load_avg = f[7] + " " + f[7] + " " + f[7];
  scan.gpu_model = f[8].empty() ? "unknown GPU" : f[8];
  scan.distro_version = f[9];
  scan.kernel_version = f[10];

  const std::optional<float> temperature =
      thermal_output ? probe_decimal(text::trim(*thermal_output)) : std::nullopt;
  scan.cpu_temp_celsius =
      temperature && *temperature > -50.0F && *temperature < 150.0F ? *temperature : 0.0F;

  scan.visual_effects = f[11].empty() ? "default" : f[11] == "2" ? "performance" : "appearance";
  // PowerShell prints the DWORD 0xffffffff as the signed -1: that is the
  // tuned value too, or a tuned machine would read as untuned.
  scan.network_throttling =
      f[12] == "4294967295" || f[12] == "-1" || text::to_lower(f[12]) == "0xffffffff" ? "unlimited"
                                                                                      : "default";
  scan.gpu_hw_scheduling = f[13] == "2" ? "on" : "off";
  scan.menu_show_delay = probe_u32(f[14]).value_or(400);
  scan.hpet_disabled = f[15].empty() || text::ascii_lower(f[15]) == "false";
  scan.gamedvr_enabled = f[16] != "0";
  scan.sysmain_running = contains(f[17], "Running");
  scan.telemetry_level = probe_u32(f[18]).value_or(255);

  scan.on_battery = facts.ac_line_status == std::uint8_t{0};

  scan.swappiness = 50;
  scan.dirty_background_ratio = 10;
  scan.numa_balancing = "0";
  scan.irqbalance_active = false;
  scan.distro_id = "windows";
  scan.boot_time_seconds = 0.0F;
  scan.slowest_boot_service = "n/a";
  return scan;
}

}  // namespace zuv::inspect
