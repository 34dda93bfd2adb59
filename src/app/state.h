#pragma once

// The local state files of the application folder and their records.
//
// Every file is read whole and written whole. A write goes to a sibling
// temporary file that is then renamed over the real one, so a reader never
// sees half a file and a failed write leaves the old content in place. Writers
// of one file inside the process are serialised: code that changes a file goes
// through update_store / update_cache, which hold the file's lock from the load
// to the end of the save, so two changes made at the same time both survive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"

namespace zuv::app {

// One finished optimisation, made by the page and stored unchanged.
struct Session {
  std::string id;
  std::string timestamp;
  std::uint32_t score_before = 0;
  std::uint32_t score_after = 0;
  std::vector<std::string> optimizations_applied;
  std::string scan_summary;

  friend bool operator==(const Session&, const Session&) = default;
};

constexpr auto json_record(json::Tag<Session>) {
  return json::record<Session>(
      "Session", json::field("id", &Session::id), json::field("timestamp", &Session::timestamp),
      json::field("score_before", &Session::score_before),
      json::field("score_after", &Session::score_after),
      json::field("optimizations_applied", &Session::optimizations_applied),
      json::field("scan_summary", &Session::scan_summary));
}

// store.json: the user's settings and session history. Every key may be absent.
struct Store {
  std::uint32_t version = 0;  // never changed by this program
  std::optional<std::string> api_key;
  std::vector<Session> sessions;  // oldest first
  std::optional<bool> corvel_opt_in;

  friend bool operator==(const Store&, const Store&) = default;
};

constexpr auto json_record(json::Tag<Store>) {
  return json::record<Store>("Store", json::field_or_default("version", &Store::version),
                             json::field_or_default("api_key", &Store::api_key),
                             json::field_or_default("sessions", &Store::sessions),
                             json::field_or_default("corvel_opt_in", &Store::corvel_opt_in));
}

// The cached analysis.
struct CacheEntry {
  std::uint64_t timestamp = 0;
  std::string acp;
  std::string acp_hash;
  std::string analysis_json;
  std::uint32_t response_time_ms = 0;

  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

constexpr auto json_record(json::Tag<CacheEntry>) {
  return json::record<CacheEntry>("CacheEntry", json::field("timestamp", &CacheEntry::timestamp),
                                  json::field("acp", &CacheEntry::acp),
                                  json::field("acp_hash", &CacheEntry::acp_hash),
                                  json::field("analysis_json", &CacheEntry::analysis_json),
                                  json::field("response_time_ms", &CacheEntry::response_time_ms));
}

// One analysis event.
struct HistoryRecord {
  std::uint64_t timestamp = 0;
  std::string acp_hash;
  bool used_cache = false;
  std::uint32_t response_time_ms = 0;

  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

constexpr auto json_record(json::Tag<HistoryRecord>) {
  return json::record<HistoryRecord>(
      "HistoryRecord", json::field("timestamp", &HistoryRecord::timestamp),
      json::field("acp_hash", &HistoryRecord::acp_hash),
      json::field("used_cache", &HistoryRecord::used_cache),
      json::field("response_time_ms", &HistoryRecord::response_time_ms));
}

// state.json: the analysis cache.
struct OptimizationCache {
  std::string version = "1.0";  // carried unchanged
  std::string hardware_id;
  std::optional<CacheEntry> last_analysis;
  std::vector<HistoryRecord> history;  // oldest first, at most kHistoryLimit
  std::uint32_t hit_count = 0;
  std::uint32_t miss_count = 0;
  std::map<std::string, std::string> pinned_params;

  friend bool operator==(const OptimizationCache&, const OptimizationCache&) = default;
};

constexpr auto json_record(json::Tag<OptimizationCache>) {
  return json::record<OptimizationCache>(
      "OptimizationCache", json::field("version", &OptimizationCache::version),
      json::field("hardware_id", &OptimizationCache::hardware_id),
      json::field("last_analysis", &OptimizationCache::last_analysis),
      json::field("history", &OptimizationCache::history),
      json::field("hit_count", &OptimizationCache::hit_count),
      json::field("miss_count", &OptimizationCache::miss_count),
      json::field_or_default("pinned_params", &OptimizationCache::pinned_params));
}

// applied_state.json: the settings recorded right after an apply. The last
// eight keys came later, so files without them still read.
struct AppliedState {
  std::uint64_t timestamp = 0;
  std::string cpu_governor;
  std::uint8_t swappiness = 0;
  std::uint8_t dirty_ratio = 0;
  std::uint8_t dirty_background_ratio = 0;
  std::string hugepages;
  std::string numa_balancing;
  std::uint32_t nr_requests = 0;
  std::string visual_effects;
  std::string network_throttling;
  std::string gpu_hw_scheduling;
  std::uint32_t menu_show_delay = 0;
  bool hpet_disabled = false;
  bool gamedvr_enabled = false;
  bool sysmain_running = false;
  std::uint32_t telemetry_level = 0;

  friend bool operator==(const AppliedState&, const AppliedState&) = default;
};

constexpr auto json_record(json::Tag<AppliedState>) {
  using A = AppliedState;
  return json::record<A>(
      "AppliedState", json::field("timestamp", &A::timestamp),
      json::field("cpu_governor", &A::cpu_governor), json::field("swappiness", &A::swappiness),
      json::field("dirty_ratio", &A::dirty_ratio),
      json::field("dirty_background_ratio", &A::dirty_background_ratio),
      json::field("hugepages", &A::hugepages), json::field("numa_balancing", &A::numa_balancing),
      json::field("nr_requests", &A::nr_requests),
      json::field_or_default("visual_effects", &A::visual_effects),
      json::field_or_default("network_throttling", &A::network_throttling),
      json::field_or_default("gpu_hw_scheduling", &A::gpu_hw_scheduling),
      json::field_or_default("menu_show_delay", &A::menu_show_delay),
      json::field_or_default("hpet_disabled", &A::hpet_disabled),
      json::field_or_default("gamedvr_enabled", &A::gamedvr_enabled),
      json::field_or_default("sysmain_running", &A::sysmain_running),
      json::field_or_default("telemetry_level", &A::telemetry_level));
}

enum class TransactionState { kPlanned, kApplied, kVerified, kRolledBack, kRollbackFailed };

constexpr auto json_enum(json::Tag<TransactionState>) {
  return json::enumeration<TransactionState>(
      {{"Planned", TransactionState::kPlanned},
       {"Applied", TransactionState::kApplied},
       {"Verified", TransactionState::kVerified},
       {"RolledBack", TransactionState::kRolledBack},
       {"RollbackFailed", TransactionState::kRollbackFailed}});
}

// The name a state is written and reported by.
[[nodiscard]] std::string_view transaction_state_name(TransactionState state);

// One journalled change.
struct Transaction {
  std::uint64_t ts = 0;
  TransactionState state = TransactionState::kPlanned;
  std::string rollback_filename;
  std::optional<std::string> note;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

constexpr auto json_record(json::Tag<Transaction>) {
  return json::record<Transaction>(
      "Transaction", json::field("ts", &Transaction::ts), json::field("state", &Transaction::state),
      json::field("rollback_filename", &Transaction::rollback_filename),
      json::field_or_default("note", &Transaction::note));
}

// journal.json: read only; nothing in this program writes it.
struct JournalFile {
  std::vector<Transaction> transactions;

  friend bool operator==(const JournalFile&, const JournalFile&) = default;
};

constexpr auto json_record(json::Tag<JournalFile>) {
  return json::record<JournalFile>("JournalFile",
                                   json::field("transactions", &JournalFile::transactions));
}

inline constexpr std::size_t kHistoryLimit = 50;

// The application folder: "Zuv" under the roaming application data, or under
// the temporary folder when the system cannot name that. Not created here.
[[nodiscard]] std::filesystem::path app_data_dir();
[[nodiscard]] std::filesystem::path store_path();
[[nodiscard]] std::filesystem::path cache_path();
[[nodiscard]] std::filesystem::path applied_state_path();
[[nodiscard]] std::filesystem::path journal_path();

// The whole file as text; nothing when it is missing, cannot be read or is not
// valid UTF-8.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Reads a state record by the files' rules: one value (object or array form)
// and nothing but white space after it. Answers the reader's message on failure.
template <typename T>
[[nodiscard]] Result<T> parse_state(std::string_view text) {
  return json::read<T>(text);
}

// Creates the folder with every missing parent; answers the system's text.
[[nodiscard]] Status create_folder(const std::filesystem::path& folder);

// Replaces `path` by `bytes` in one rename: the bytes go to the sibling whose
// name is the file's with its extension replaced by "tmp", which is then renamed
// over the file. On failure answers the system's text; the file keeps its old
// content (a temporary file that could not be renamed stays behind). The
// caller serialises writers of one file.
[[nodiscard]] Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// The default Store when store.json is missing or unreadable.
[[nodiscard]] Store load_store();
// Creates the folder and replaces store.json (through store.tmp); answers the
// text of the failing step.
[[nodiscard]] Status save_store(const Store& store);
// Loads, lets `change` edit the record and saves, holding store.json's lock
// throughout; answers the save's outcome.
[[nodiscard]] Status update_store(const std::function<void(Store&)>& change);

// The default cache when state.json is missing or unreadable.
[[nodiscard]] OptimizationCache load_cache();
[[nodiscard]] Status save_cache(const OptimizationCache& cache);
[[nodiscard]] Status update_cache(const std::function<void(OptimizationCache&)>& change);

// Creates the folder and replaces applied_state.json; answers the system's
// text of the failing step.
[[nodiscard]] Status save_applied_state_file(const AppliedState& state);
// The recorded state; nothing when the file is missing or unreadable.
[[nodiscard]] std::optional<AppliedState> load_applied_state();

// The journal; nothing when journal.json is missing or unreadable.
[[nodiscard]] std::optional<JournalFile> load_journal();

// Appends one analysis event stamped now, keeping the kHistoryLimit newest.
void push_history(OptimizationCache& cache, std::string_view acp, bool used_cache,
                  std::uint32_t response_time_ms);

}  // namespace zuv::app
