#pragma once

// The guarded runs of outside script text: the execute pipeline (rollback
// first, then the elevated run), a stored rollback, and disk maintenance.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "inspect/system_scan.h"
#include "platform/files.h"

namespace zuv::safety {

// How many stored rollbacks are kept.
inline constexpr std::size_t kRollbacksKept = 10;
// Time limits of the elevated runs, in seconds.
inline constexpr std::uint64_t kExecuteLimitSecs = 300;
inline constexpr std::uint64_t kRollbackLimitSecs = 300;
inline constexpr std::uint64_t kMaintenanceLimitSecs = 2400;

// The refusal for a script the policy blocks, under `heading` (a template
// with one hole); nothing when the policy allows it.
[[nodiscard]] std::optional<std::string> policy_refusal(std::string_view heading,
                                                        std::string_view script);

// Strips the code fence, checks the policy, stores the rollback for `before`
// (keeping the ten newest), runs a private copy elevated for up to 300
// seconds and removes it. Answers the script's output or an error text;
// nothing is written when the policy refuses the script.
[[nodiscard]] Result<std::string> run_execute_pipeline(std::string_view script,
                                                       const inspect::SystemScan& before);

// Removes the oldest stored rollbacks until kRollbacksKept remain, never the
// one named `kept` (the rollback the run just stored); files that do not
// follow the rollback name rule are neither counted nor removed.
void prune_rollbacks(const platform::OwnFolder& folder, std::string_view kept);

// Runs a stored rollback by its file name, as the page got it from the
// listing. The name is checked before any file is touched.
[[nodiscard]] Result<std::string> execute_rollback_worker(std::string_view filename);

// Runs the disk-maintenance script (fence stripped, policy checked) for up to
// 2400 seconds.
[[nodiscard]] Result<std::string> execute_maintenance_worker(std::string_view script);

}  // namespace zuv::safety
