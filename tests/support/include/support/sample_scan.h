#pragma once

// One SystemScan with every field set to a value of its own, for tests that
// need a whole scan.

#include "inspect/system_scan.h"

namespace zuv::test {

inline inspect::SystemScan sample_scan() {
  inspect::SystemScan s;
  s.cpu_governor = "high-performance";
  s.cpu_cores = 16;
  s.swappiness = 50;
  s.dirty_ratio = 5;
  s.dirty_background_ratio = 10;
  s.disk_scheduler = "Samsung SSD 980 PRO 1TB";
  s.audio_server = "wasapi";
  s.hugepages = "madvise";
  s.numa_balancing = "0";
  s.mem_total_mb = 32691;
  s.mem_available_mb = 20480;
  s.load_avg = "7 7 7";
  s.nvme_queue_depth = "32";
  s.irqbalance_active = false;
  s.on_battery = true;
  s.cpu_min_freq_mhz = 3400;
  s.cpu_max_freq_mhz = 4201;
  s.cpu_model = "AMD Ryzen 7 5800X 8-Core Processor";
  s.gpu_model = "NVIDIA GeForce RTX 3070 \"Ti\"";
  s.distro_id = "windows";
  s.distro_version = "Microsoft Windows 11 Pro";
  s.kernel_version = "10.0.22631.0";
  s.cpu_temp_celsius = 45.1F;
  s.visual_effects = "performance";
  s.network_throttling = "unlimited";
  s.gpu_hw_scheduling = "on";
  s.menu_show_delay = 400;
  s.hpet_disabled = true;
  s.gamedvr_enabled = false;
  s.sysmain_running = true;
  s.telemetry_level = 255;
  s.boot_time_seconds = 0.0F;
  s.slowest_boot_service = "n/a";
  return s;
}

}  // namespace zuv::test
