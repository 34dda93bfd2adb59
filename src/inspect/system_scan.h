#pragma once

// SystemScan: the machine described in one record of 33 fields, named in the
// vocabulary of a kernel-tuning tool, each holding the nearest Windows value
// or a fixed one. The page keeps the latest scan and hands it back as JSON text.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace zuv::inspect {

// The settings an apply changes, which applied_state.json records under the
// same names and types: X(type, name) for each. One list, so the scan and the
// record cannot drift apart.
#define ZUV_APPLIED_KERNEL_SETTINGS(X)    \
  X(std::string, cpu_governor)            \
  X(std::uint8_t, swappiness)             \
  X(std::uint8_t, dirty_ratio)            \
  X(std::uint8_t, dirty_background_ratio) \
  X(std::string, hugepages)               \
  X(std::string, numa_balancing)
#define ZUV_APPLIED_WINDOWS_SETTINGS(X) \
  X(std::string, visual_effects)        \
  X(std::string, network_throttling)    \
  X(std::string, gpu_hw_scheduling)     \
  X(std::uint32_t, menu_show_delay)     \
  X(bool, hpet_disabled)                \
  X(bool, gamedvr_enabled)              \
  X(bool, sysmain_running)              \
  X(std::uint32_t, telemetry_level)
#define ZUV_DECLARE_SETTING(type, name) type name{};

struct SystemScan {
  ZUV_APPLIED_KERNEL_SETTINGS(ZUV_DECLARE_SETTING)
  std::uint64_t cpu_cores = 0;
  std::string disk_scheduler;
  std::string audio_server;
  std::uint64_t mem_total_mb = 0;
  std::uint64_t mem_available_mb = 0;
  std::string load_avg;
  std::string nvme_queue_depth;
  bool irqbalance_active = false;
  bool on_battery = false;
  std::uint32_t cpu_min_freq_mhz = 0;
  std::uint32_t cpu_max_freq_mhz = 0;
  std::string cpu_model;
  std::string gpu_model;
  std::string distro_id;
  std::string distro_version;
  std::string kernel_version;
  float cpu_temp_celsius = 0.0F;
  ZUV_APPLIED_WINDOWS_SETTINGS(ZUV_DECLARE_SETTING)
  float boot_time_seconds = 0.0F;
  std::string slowest_boot_service;

  friend bool operator==(const SystemScan&, const SystemScan&) = default;
};

// Every key is required, in the object and in the 33-element array form.
constexpr auto json_record(json::Tag<SystemScan>) {
  using S = SystemScan;
  return json::record<S>(
      "SystemScan", json::field("cpu_governor", &S::cpu_governor),
      json::field("cpu_cores", &S::cpu_cores), json::field("swappiness", &S::swappiness),
      json::field("dirty_ratio", &S::dirty_ratio),
      json::field("dirty_background_ratio", &S::dirty_background_ratio),
      json::field("disk_scheduler", &S::disk_scheduler),
      json::field("audio_server", &S::audio_server), json::field("hugepages", &S::hugepages),
      json::field("numa_balancing", &S::numa_balancing),
      json::field("mem_total_mb", &S::mem_total_mb),
      json::field("mem_available_mb", &S::mem_available_mb), json::field("load_avg", &S::load_avg),
      json::field("nvme_queue_depth", &S::nvme_queue_depth),
      json::field("irqbalance_active", &S::irqbalance_active),
      json::field("on_battery", &S::on_battery),
      json::field("cpu_min_freq_mhz", &S::cpu_min_freq_mhz),
      json::field("cpu_max_freq_mhz", &S::cpu_max_freq_mhz),
      json::field("cpu_model", &S::cpu_model), json::field("gpu_model", &S::gpu_model),
      json::field("distro_id", &S::distro_id), json::field("distro_version", &S::distro_version),
      json::field("kernel_version", &S::kernel_version),
      json::field("cpu_temp_celsius", &S::cpu_temp_celsius),
      json::field("visual_effects", &S::visual_effects),
      json::field("network_throttling", &S::network_throttling),
      json::field("gpu_hw_scheduling", &S::gpu_hw_scheduling),
      json::field("menu_show_delay", &S::menu_show_delay),
      json::field("hpet_disabled", &S::hpet_disabled),
      json::field("gamedvr_enabled", &S::gamedvr_enabled),
      json::field("sysmain_running", &S::sysmain_running),
      json::field("telemetry_level", &S::telemetry_level),
      json::field("boot_time_seconds", &S::boot_time_seconds),
      json::field("slowest_boot_service", &S::slowest_boot_service));
}

// Reads one SystemScan from the reader, which must be at the start of a value.
[[nodiscard]] json::Parsed<SystemScan> deserialize_system_scan(json::Reader& reader);

// The scan in `text` (object or array form, nothing but white space after it),
// or the reader's message with its position, for the caller to put into its
// own error text.
[[nodiscard]] Result<SystemScan> parse_scan_json(std::string_view text);

// The compact JSON object of the scan, keys in declared order.
[[nodiscard]] std::string write_system_scan(const SystemScan& scan);

}  // namespace zuv::inspect
