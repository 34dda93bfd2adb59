#pragma once

// What a scan holds in every field of the system probe when the probe gave
// nothing to read: it failed, ran over its limit or printed no line with a bar.

#include <gtest/gtest.h>

#include "inspect/system_scan.h"

namespace zuv::test {

inline void expect_probe_defaults(const inspect::SystemScan& s) {
  EXPECT_EQ(s.cpu_model, "unknown CPU");
  EXPECT_EQ(s.gpu_model, "unknown GPU");
  EXPECT_EQ(s.disk_scheduler, "windows-default");
  EXPECT_EQ(s.nvme_queue_depth, "64");
  EXPECT_EQ(s.audio_server, "unknown");
  EXPECT_EQ(s.hugepages, "madvise");
  EXPECT_EQ(s.dirty_ratio, 20);
  EXPECT_EQ(s.load_avg, "  ");
  EXPECT_EQ(s.cpu_min_freq_mhz, 0U);
  EXPECT_EQ(s.cpu_max_freq_mhz, 0U);
  EXPECT_EQ(s.distro_version, "");
  EXPECT_EQ(s.kernel_version, "");
  EXPECT_EQ(s.visual_effects, "default");
  EXPECT_EQ(s.network_throttling, "default");
  EXPECT_EQ(s.gpu_hw_scheduling, "off");
  EXPECT_EQ(s.menu_show_delay, 400U);
  EXPECT_TRUE(s.hpet_disabled);
  EXPECT_TRUE(s.gamedvr_enabled);
  EXPECT_FALSE(s.sysmain_running);
  EXPECT_EQ(s.telemetry_level, 255U);
}

}  // namespace zuv::test
