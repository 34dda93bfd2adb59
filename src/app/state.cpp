/*
 * Stores the state files. Each record is read whole, parsed as JSON, and saved by writing a
 * sibling temporary and renaming it over the file. Function-local mutexes guard store.json,
 * state.json and applied_state.json. The public load, save and update functions take the matching
 * lock and then call the *_locked helpers, which must not take it again because std::mutex is not
 * recursive. update_store and update_cache hold the lock across load, change and save. The journal
 * is read without a lock.
 */
#include "app/state.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "app/process_helpers.h"
#include "platform/environment.h"
#include "text/text.h"

namespace zuv::app {
namespace {

// One lock per file, held from a load to the end of the save that follows it.
std::mutex& store_lock() {
  // A function-local static is built on first use, so the lock exists before any caller reaches it
  // whatever the order of static initialisation.
  static std::mutex lock;
  return lock;
}
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}
std::mutex& applied_state_lock() {
  static std::mutex lock;
  return lock;
}

// A zero code maps to EIO's text, so a stream failure that set no errno still yields a message.
std::string errno_text(int code) { return std::generic_category().message(code != 0 ? code : EIO); }

template <typename T>
std::optional<T> load_record(const std::filesystem::path& path) {
  // A missing file, an unreadable one, one that is not UTF-8 and one that does not parse all
  // become nothing; each caller picks its own default.
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto record = parse_state<T>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <typename T>
Status save_record(const std::filesystem::path& path, const T& record) {
  // The folder is created before every save because app_data_dir never creates it.
  if (auto made = create_folder(path.parent_path()); !made) return made;
  return replace_file(path, json::write_pretty(record));
}

// Loads take the lock too: on Windows a file held open for reading cannot be
// replaced, so a load running beside a save would make the save fail.
Store load_store_locked() { return load_record<Store>(store_path()).value_or(Store{}); }
OptimizationCache load_cache_locked() {
  return load_record<OptimizationCache>(cache_path()).value_or(OptimizationCache{});
}

Status save_store_locked(const Store& store) { return save_record(store_path(), store); }
Status save_cache_locked(const OptimizationCache& cache) {
  return save_record(cache_path(), cache);
}

}  // namespace

std::string_view transaction_state_name(TransactionState state) {
  // Searches the same name table the JSON reader and writer use, so kRolledBack gives
  // "RolledBack". A value missing from the table gives an empty view.
  for (const auto& [name, value] : json_enum(json::Tag<TransactionState>{}).names) {
    if (value == state) return name;
  }
  return {};
}

std::filesystem::path app_data_dir() {
  return platform::roaming_app_data_dir().value_or(platform::temp_dir()) / "Zuv";
}

std::filesystem::path store_path() { return app_data_dir() / "store.json"; }
std::filesystem::path cache_path() { return app_data_dir() / "state.json"; }
std::filesystem::path applied_state_path() { return app_data_dir() / "applied_state.json"; }
std::filesystem::path journal_path() { return app_data_dir() / "journal.json"; }

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // Invalid UTF-8 counts as unreadable, so loaders fall back to their defaults.
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(ec.message());
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  // store.json becomes store.tmp and state.json becomes state.tmp.
  temporary.replace_extension("tmp");
  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return error(errno_text(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed and checked before the rename, so a failed flush returns early and the
    // real file is never replaced.
    out.close();
    if (!out) return error(errno_text(errno));
  }
  std::error_code ec;
  // std::filesystem::rename replaces an existing target, so the old file stays intact until
  // complete new bytes take its name.
  std::filesystem::rename(temporary, path, ec);
  if (ec) return error(ec.message());
  return {};
}

Store load_store() {
  std::lock_guard hold(store_lock());
  return load_store_locked();
}

Status save_store(const Store& store) {
  std::lock_guard hold(store_lock());
  return save_store_locked(store);
}

Status update_store(const std::function<void(Store&)>& change) {
  std::lock_guard hold(store_lock());
  // Holding the lock across load, change and save makes two updates from different threads apply
  // in turn, so neither overwrites the other.
  Store store = load_store_locked();
  change(store);
  return save_store_locked(store);
}

OptimizationCache load_cache() {
  std::lock_guard hold(cache_lock());
  return load_cache_locked();
}

Status save_cache(const OptimizationCache& cache) {
  std::lock_guard hold(cache_lock());
  return save_cache_locked(cache);
}

Status update_cache(const std::function<void(OptimizationCache&)>& change) {
  std::lock_guard hold(cache_lock());
  OptimizationCache cache = load_cache_locked();
  change(cache);
  return save_cache_locked(cache);
}

Status save_applied_state_file(const AppliedState& state) {
  std::lock_guard hold(applied_state_lock());
  return save_record(applied_state_path(), state);
}

std::optional<AppliedState> load_applied_state() {
  std::lock_guard hold(applied_state_lock());
  return load_record<AppliedState>(applied_state_path());
}

// No lock is taken because this program never writes journal.json.
std::optional<JournalFile> load_journal() { return load_record<JournalFile>(journal_path()); }

void push_history(OptimizationCache& cache, std::string_view acp, bool used_cache,
                  std::uint32_t response_time_ms) {
  cache.history.push_back(
      HistoryRecord{now_unix_secs(), fingerprint_hash(acp), used_cache, response_time_ms});
  // Keeps the newest 50: appending a 51st record erases the one at the front.
  if (cache.history.size() > kHistoryLimit) {
    cache.history.erase(cache.history.begin(),
                        cache.history.end() - static_cast<std::ptrdiff_t>(kHistoryLimit));
  }
}

}  // namespace zuv::app
