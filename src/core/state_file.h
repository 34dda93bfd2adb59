#pragma once

// The local state files of the application folder.
//
// Every file is read whole and written whole. A write goes to a sibling
// temporary file that is then renamed over the real one, so a reader never
// sees half a file and a failed write leaves the old content in place. Writers
// of one file inside the process are serialised: code that changes a file goes
// through update(), which holds the file's lock from the load to the end of
// the save, so two changes made at the same time both survive.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace zuv::core {

// The application folder: "Zuv" under the roaming application data, or under
// the temporary folder when the system cannot name that. Not created here.
[[nodiscard]] std::filesystem::path app_data_dir();

// The whole file as text; nothing when it is missing, cannot be read or is not
// valid UTF-8.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Reads a state record by the files' rules: one value (object or array form)
// and nothing but white space after it. Answers the reader's message on failure.
template <typename T>
[[nodiscard]] Result<T> parse_state(std::string_view text) {
  return json::read<T>(text);
}

// Creates the missing folders, then replaces `path` by `bytes` through the
// sibling whose name is the file's with its extension replaced by "tmp".
// Answers the system's text of the failing step. The caller serialises
// writers of one file.
[[nodiscard]] Status save_text_file(const std::filesystem::path& path, std::string_view bytes);

// One record kept in one file of the application folder, written as
// two-space pretty JSON. A missing or unreadable file reads as nothing.
template <typename T>
class StateFile {
 public:
  explicit StateFile(std::string file_name) : file_name_(std::move(file_name)) {}
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Where the file lies now (the application folder may move between calls).
  [[nodiscard]] std::filesystem::path path() const { return app_data_dir() / file_name_; }

  // The record; nothing when the file is missing or unreadable.
  [[nodiscard]] std::optional<T> read() const {
    // Loads take the lock too: on Windows a file held open for reading cannot
    // be replaced, so a load running beside a save would make the save fail.
    std::lock_guard hold(mutex_);
    return read_locked();
  }

  // The record, or the default one when the file is missing or unreadable.
  [[nodiscard]] T load() const { return read().value_or(T{}); }

  // Creates the folder and replaces the file; answers the text of the
  // failing step.
  [[nodiscard]] Status save(const T& record) {
    std::lock_guard hold(mutex_);
    return save_locked(record);
  }

  // Loads (the default when unreadable), lets `change` edit the record and
  // saves, holding the file's lock throughout; answers the save's outcome.
  [[nodiscard]] Status update(const std::function<void(T&)>& change) {
    std::lock_guard hold(mutex_);
    T record = read_locked().value_or(T{});
    change(record);
    return save_locked(record);
  }

 private:
  std::optional<T> read_locked() const {
    auto text = read_text_file(path());
    if (!text) return std::nullopt;
    auto record = parse_state<T>(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
  }

  Status save_locked(const T& record) { return save_text_file(path(), json::write_pretty(record)); }

  std::string file_name_;
  mutable std::mutex mutex_;
};

}  // namespace zuv::core
