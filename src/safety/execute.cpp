#include "safety/execute.h"

#include <algorithm>
#include <optional>

#include "common/fill.h"
#include "core/fingerprint.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "policy/policy.h"
#include "safety/elevated_runner.h"
#include "safety/rollback_store.h"
#include "safety/script_text.h"
#include "safety/texts.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

// Writes the run copy, hashes it, runs it and removes it again. A copy whose
// hash cannot be taken stays for inspection.
Result<std::string> run_copy(const std::filesystem::path& copy, std::uint64_t limit_secs) {
  auto hash = sha256_file_certutil(copy);
  if (!hash) return unexpected(hash.error());
  auto answer = run_elevated(copy, limit_secs, *hash);
  remove_quietly(copy);
  return answer;
}

// A stored rollback name: letters and numbers of any script, "." and "_".
bool is_safe_rollback_name(std::string_view name) {
  while (!name.empty()) {
    const text::Utf8Char ch = text::decode_utf8_char(name);
    if (!ch.valid) return false;
    if (!(text::is_alphanumeric(ch.code_point) || ch.code_point == '.' || ch.code_point == '_')) {
      return false;
    }
    name.remove_prefix(ch.size);
  }
  return true;
}

// The stored file's text, or the system's reason it cannot be read as UTF-8
// text. What runs elevated must be the folder's own file: a link, or a file
// with a second name elsewhere, is refused.
Result<std::string> read_stored_script(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, {.own_file_only = true, .max_bytes = std::nullopt});
  if (!bytes) return unexpected(bytes.error());
  if (!text::is_valid_utf8(*bytes)) return error(platform::not_text_error());
  return bytes;
}

}  // namespace

std::optional<std::string> policy_refusal(std::string_view heading, std::string_view script) {
  const auto violations = policy::check_script_policy(script);
  if (violations.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& line : policy::format_violations(violations)) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return fill(heading, {joined});
}

void prune_rollbacks() {
  std::vector<RollbackInfo> stored = list_rollback_files();
  if (stored.size() <= kRollbacksKept) return;
  std::stable_sort(stored.begin(), stored.end(), [](const RollbackInfo& a, const RollbackInfo& b) {
    return a.timestamp < b.timestamp;
  });
  const std::size_t surplus = stored.size() - kRollbacksKept;
  for (std::size_t i = 0; i < surplus; ++i) {
    remove_quietly(rollbacks_dir() / platform::path_from_utf8(stored[i].filename));
  }
}

Result<std::string> run_execute_pipeline(std::string_view script,
                                         const inspect::SystemScan& before) {
  const std::string stripped = strip_script_fence(script);
  if (auto refused = policy_refusal(texts::kScriptRefused, stripped)) return error(*refused);

  const std::uint64_t now = core::now_unix_secs();
  const std::filesystem::path folder = rollbacks_dir();
  // The folder's failure is answered as the system words it, without a heading.
  if (auto made = platform::create_folders(folder); !made) return error(made.error());
  const std::filesystem::path rollback = folder / ("rollback_" + std::to_string(now) + ".ps1");
  // Runs of one second share the rollback's name: each writes its own
  // temporary (a name the listing never reads) and renames it into place, so
  // the stored file is always one run's whole text.
  const std::string tag = run_file_tag(now);
  const std::filesystem::path partial = folder / ("rollback_" + tag + ".tmp");
  if (auto saved = platform::replace_file(rollback, partial, rollback_script_text(now, before));
      !saved) {
    remove_quietly(partial);
    return error(fill(texts::kRollbackNotSaved, {saved.error()}));
  }
  prune_rollbacks();

  auto run = prepare_run_dir();
  if (!run) return error(fill(texts::kRunCopyNotWritten, {run.error()}));
  const std::filesystem::path copy = *run / ("zuv_" + tag + ".ps1");
  if (auto written = platform::write_whole_file(copy, stripped); !written) {
    return error(fill(texts::kRunCopyNotWritten, {written.error()}));
  }
  return run_copy(copy, kExecuteLimitSecs);
}

Result<std::string> execute_rollback_worker(std::string_view filename) {
  if (!is_safe_rollback_name(filename)) return error(std::string(texts::kBadRollbackName));
  if (filename.size() <= 8 || !filename.starts_with("rollback_") || !filename.ends_with(".ps1")) {
    return error(std::string(texts::kBadRollbackFile));
  }
  const std::filesystem::path stored =
      rollbacks_dir() / platform::path_from_utf8(std::string(filename));
  // The name itself, not what a link there leads to: a link is found, then
  // refused when it is read.
  if (platform::entry_type(stored) == platform::EntryType::kMissing) {
    return error(fill(texts::kRollbackMissing, {filename}));
  }
  auto content = read_stored_script(stored);
  if (!content) return error(fill(texts::kRollbackUnreadable, {content.error()}));
  // Stored rollbacks are judged exactly as they are on disk: no fence removal.
  if (auto refused = policy_refusal(texts::kRollbackRefused, *content)) return error(*refused);

  auto run = prepare_run_dir();
  if (!run) return error(fill(texts::kRollbackCopyNotWritten, {run.error()}));
  const std::filesystem::path copy =
      *run / ("zuv_rollback_" + run_file_tag(core::now_unix_secs()) + ".ps1");
  if (auto written = platform::write_whole_file(copy, *content); !written) {
    return error(fill(texts::kRollbackCopyNotWritten, {written.error()}));
  }
  return run_copy(copy, kRollbackLimitSecs);
}

Result<std::string> execute_maintenance_worker(std::string_view script) {
  const std::string stripped = strip_script_fence(script);
  if (auto refused = policy_refusal(texts::kScriptRefused, stripped)) return error(*refused);
  auto run = prepare_run_dir();
  if (!run) return error(fill(texts::kMaintenanceNotWritten, {run.error()}));
  const std::filesystem::path copy =
      *run / ("zuv_maint_" + run_file_tag(core::now_unix_secs()) + ".ps1");
  if (auto written = platform::write_whole_file(copy, stripped); !written) {
    return error(fill(texts::kMaintenanceNotWritten, {written.error()}));
  }
  return run_copy(copy, kMaintenanceLimitSecs);
}

}  // namespace zuv::safety
