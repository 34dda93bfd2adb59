#pragma once

// The safety commands: the transaction report, reboot scheduling, the
// applied-state record, the rollback list, the guarded elevated runs of
// outside script text and the post-reboot check and re-apply.

#include <string>

#include "command/command.h"
#include "json/json.h"

namespace zuv::safety {

// The answer of run_doctor.
struct DoctorReport {
  bool has_drift = false;
  std::string detail;
};

constexpr auto json_record(json::Tag<DoctorReport>) {
  return json::record<DoctorReport>("DoctorReport",
                                    json::field("has_drift", &DoctorReport::has_drift),
                                    json::field("detail", &DoctorReport::detail));
}

// The report of the last journalled transaction; never fails.
[[nodiscard]] dispatch::Answer run_doctor(const dispatch::Args& args);
// Sets the post-reboot start entry, then asks `shutdown` for a restart in 60
// seconds; a failing tool leaves the entry in place.
[[nodiscard]] dispatch::Answer reboot_system(const dispatch::Args& args);
// Removes the start entry, then asks `shutdown` to abort the restart.
[[nodiscard]] dispatch::Answer cancel_reboot(const dispatch::Args& args);
// Records the settings of `scanJson` in applied_state.json.
[[nodiscard]] dispatch::Answer save_applied_state(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer list_rollbacks(const dispatch::Args& args);

// Task commands: the elevated run goes to the blocking pool and is awaited.
[[nodiscard]] dispatch::Answer execute_script(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer execute_rollback(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer execute_maintenance_script(const dispatch::Args& args);

// Window-thread commands; reapply_lost_opts blocks that thread for a fresh
// scan and the whole elevated run.
[[nodiscard]] dispatch::Answer check_post_reboot(const dispatch::Args& args);
[[nodiscard]] dispatch::Answer reapply_lost_opts(const dispatch::Args& args);

}  // namespace zuv::safety
