/*
 * Turns a scan into the stamped record of applied settings and gives the one state file that
 * record is kept in.
 */
#include "safety/applied_state.h"

#include "inspect/probe_fields.h"

namespace zuv::safety {

AppliedState applied_state_of(const inspect::SystemScan& scan, std::uint64_t timestamp) {
  AppliedState state;
  state.timestamp = timestamp;
#define ZUV_COPY_SETTING(type, name) state.name = scan.name;
  ZUV_APPLIED_KERNEL_SETTINGS(ZUV_COPY_SETTING)
  ZUV_APPLIED_WINDOWS_SETTINGS(ZUV_COPY_SETTING)
#undef ZUV_COPY_SETTING
  state.nr_requests = inspect::probe_u32(scan.nvme_queue_depth).value_or(64);
  return state;
}

core::StateFile<AppliedState>& applied_state_file() {
  // A function-local static, so every caller shares one file object.
  static core::StateFile<AppliedState> file(&core::app_data_dir, "applied_state.json");
  return file;
}

}  // namespace zuv::safety
