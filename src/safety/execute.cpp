#include "safety/execute.h"

#include <algorithm>
#include <optional>

#include "common/fill.h"
#include "core/fingerprint.h"
#include "core/state_file.h"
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

// Writes the run copy `name` of `script` into the run folder, hashes it,
// runs it and removes it again; `not_written` is the failure text of the
// copy. A copy whose hash cannot be taken stays for inspection.
Result<std::string> run_copy(const std::filesystem::path& name, std::string_view script,
                             std::string_view not_written, std::uint64_t limit_secs) {
  auto folder = prepare_run_dir();
  if (!folder) return error(fill(not_written, {folder.error()}));
  if (auto written = folder->write(name, script); !written) {
    return error(fill(not_written, {written.error()}));
  }
  const std::filesystem::path copy = folder->path() / name;
  auto hash = sha256_file_certutil(copy);
  if (!hash) return unexpected(hash.error());
  auto answer = run_elevated(copy, limit_secs, *hash);
  (void)folder->remove(name);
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
Result<std::string> read_stored_script(const platform::OwnFolder& folder,
                                       const std::filesystem::path& name) {
  // Judged by its size before a byte is read: no rollback the program writes
  // comes near the state files' limit, and one that does would be held whole.
  auto bytes = folder.read(name, {.own_file_only = true, .max_bytes = core::kStateFileMaxBytes});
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

void prune_rollbacks(const platform::OwnFolder& folder, std::string_view kept) {
  std::vector<RollbackInfo> stored = list_rollback_files(folder);
  if (stored.size() <= kRollbacksKept) return;
  // The run's own rollback is never a candidate, however the others are dated:
  // a clock that once ran ahead leaves names that sort after it.
  const std::size_t surplus = stored.size() - kRollbacksKept;
  std::erase_if(stored, [&](const RollbackInfo& info) { return info.filename == kept; });
  std::stable_sort(stored.begin(), stored.end(), [](const RollbackInfo& a, const RollbackInfo& b) {
    return a.timestamp < b.timestamp;
  });
  for (std::size_t i = 0; i < surplus && i < stored.size(); ++i) {
    (void)folder.remove(platform::path_from_utf8(stored[i].filename));
  }
}

Result<std::string> run_execute_pipeline(std::string_view script,
                                         const inspect::SystemScan& before) {
  const std::string stripped = strip_script_fence(script);
  if (auto refused = policy_refusal(texts::kScriptRefused, stripped)) return error(*refused);

  const std::uint64_t now = core::now_unix_secs();
  // The folder's failure is answered as the system words it, without a
  // heading; a link at it (or above it) is such a failure, and nothing is
  // stored or pruned through it.
  auto folder = open_rollbacks_folder(true);
  if (!folder) return error(folder.error());
  const std::string rollback = "rollback_" + std::to_string(now) + ".ps1";
  // Runs of one second share the rollback's name: each writes its own
  // temporary (a name the listing never reads) and renames it into place, so
  // the stored file is always one run's whole text.
  const std::string tag = run_file_tag(now);
  const std::filesystem::path partial = "rollback_" + tag + ".tmp";
  if (auto saved = folder->replace(rollback, partial, rollback_script_text(now, before)); !saved) {
    (void)folder->remove(partial);
    return error(fill(texts::kRollbackNotSaved, {saved.error()}));
  }
  prune_rollbacks(*folder, rollback);
  return run_copy("zuv_" + tag + ".ps1", stripped, texts::kRunCopyNotWritten, kExecuteLimitSecs);
}

Result<std::string> execute_rollback_worker(std::string_view filename) {
  if (!is_safe_rollback_name(filename)) return error(std::string(texts::kBadRollbackName));
  if (filename.size() <= 8 || !filename.starts_with("rollback_") || !filename.ends_with(".ps1")) {
    return error(std::string(texts::kBadRollbackFile));
  }
  const std::filesystem::path stored = platform::path_from_utf8(std::string(filename));
  auto folder = open_rollbacks_folder(false);
  if (!folder) {
    // No folder holds no rollback; one that is not the program's own (a
    // link) is not read.
    if (platform::entry_type(rollbacks_dir()) == platform::EntryType::kMissing) {
      return error(fill(texts::kRollbackMissing, {filename}));
    }
    return error(fill(texts::kRollbackUnreadable, {folder.error()}));
  }
  // The name itself, not what a link there leads to: a link is found, then
  // refused when it is read.
  if (folder->entry(stored) == platform::EntryType::kMissing) {
    return error(fill(texts::kRollbackMissing, {filename}));
  }
  auto content = read_stored_script(*folder, stored);
  if (!content) return error(fill(texts::kRollbackUnreadable, {content.error()}));
  // Stored rollbacks are judged exactly as they are on disk: no fence removal.
  if (auto refused = policy_refusal(texts::kRollbackRefused, *content)) return error(*refused);
  return run_copy("zuv_rollback_" + run_file_tag(core::now_unix_secs()) + ".ps1", *content,
                  texts::kRollbackCopyNotWritten, kRollbackLimitSecs);
}

Result<std::string> execute_maintenance_worker(std::string_view script) {
  const std::string stripped = strip_script_fence(script);
  if (auto refused = policy_refusal(texts::kScriptRefused, stripped)) return error(*refused);
  return run_copy("zuv_maint_" + run_file_tag(core::now_unix_secs()) + ".ps1", stripped,
                  texts::kMaintenanceNotWritten, kMaintenanceLimitSecs);
}

}  // namespace zuv::safety
