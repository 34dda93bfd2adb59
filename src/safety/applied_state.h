#pragma once

// applied_state.json: the settings recorded right after an apply.

#include <cstdint>
#include <string>

#include "core/state_file.h"
#include "inspect/system_scan.h"
#include "json/json.h"

namespace zuv::safety {

// The scan's applied settings, stamped, with the queue depth as a number.
// The Windows settings came later, so files without them still read.
struct AppliedState {
  std::uint64_t timestamp = 0;
  ZUV_APPLIED_KERNEL_SETTINGS(ZUV_DECLARE_SETTING)
  std::uint32_t nr_requests = 0;
  ZUV_APPLIED_WINDOWS_SETTINGS(ZUV_DECLARE_SETTING)

  friend bool operator==(const AppliedState&, const AppliedState&) = default;
};

#define ZUV_APPLIED_FIELD(type, name) , json::field(#name, &AppliedState::name)
#define ZUV_APPLIED_LATER_FIELD(type, name) , json::field_or_default(#name, &AppliedState::name)
constexpr auto json_record(json::Tag<AppliedState>) {
  return json::record<AppliedState>("AppliedState",
                                    json::field("timestamp", &AppliedState::timestamp)
                                        ZUV_APPLIED_KERNEL_SETTINGS(ZUV_APPLIED_FIELD),
                                    json::field("nr_requests", &AppliedState::nr_requests)
                                        ZUV_APPLIED_WINDOWS_SETTINGS(ZUV_APPLIED_LATER_FIELD));
}
#undef ZUV_APPLIED_FIELD
#undef ZUV_APPLIED_LATER_FIELD

// The record of `scan` at `timestamp`: its settings, and nr_requests from its
// queue depth text by the scan's integer rule (64 when that reads nothing).
[[nodiscard]] AppliedState applied_state_of(const inspect::SystemScan& scan,
                                            std::uint64_t timestamp);

// applied_state.json in the application folder.
[[nodiscard]] core::StateFile<AppliedState>& applied_state_file();

}  // namespace zuv::safety
