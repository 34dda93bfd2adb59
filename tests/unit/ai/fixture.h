#pragma once

#include <filesystem>
#include <string>

#include "inspect/system_scan.h"
#include "support/test_env.h"

namespace zuv::ai::test_fixture {

// The machine the prompt golden files were written for.
inline inspect::SystemScan desktop_scan() {
  inspect::SystemScan s;
  s.cpu_governor = "balanced";
  s.cpu_cores = 8;
  s.swappiness = 60;
  s.dirty_ratio = 20;
  s.dirty_background_ratio = 10;
  s.disk_scheduler = "Samsung SSD 970 EVO Plus 1TB";
  s.audio_server = "Audiosrv";
  s.hugepages = "disabled";
  s.numa_balancing = "0";
  s.mem_total_mb = 16383;
  s.mem_available_mb = 9021;
  s.load_avg = "0.12";
  s.nvme_queue_depth = "32";
  s.irqbalance_active = true;
  s.cpu_min_freq_mhz = 800;
  s.cpu_max_freq_mhz = 4700;
  s.cpu_model = "AMD Ryzen 7 5800X 8-Core Processor";
  s.gpu_model = "NVIDIA GeForce RTX 3070";
  s.distro_id = "Windows";
  s.distro_version = "10.0.22631";
  s.kernel_version = "22631";
  s.cpu_temp_celsius = 52.7F;
  s.visual_effects = "let-windows-choose";
  s.network_throttling = "10";
  s.gpu_hw_scheduling = "off";
  s.menu_show_delay = 400;
  s.hpet_disabled = false;
  s.gamedvr_enabled = true;
  s.sysmain_running = true;
  s.telemetry_level = 3;
  s.boot_time_seconds = 31.5F;
  s.slowest_boot_service = "WSearch";
  return s;
}

inline std::string golden(const std::string& name) {
  return test::read_file(std::filesystem::path(ZUV_AI_GOLDEN_DIR) / name);
}

}  // namespace zuv::ai::test_fixture
