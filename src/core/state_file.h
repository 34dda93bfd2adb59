#pragma once

// The local state files of the application folder.
//
// Every file is read whole and written whole. A write goes to a temporary
// file of the writing process beside the real one, which is then renamed over
// it, so a reader never sees half a file and a failed write leaves the old
// content in place. Loads, saves and updates of one file are serialised,
// inside the process by a mutex and across processes by the lock file
// "<name>.lock" beside it: code that changes a file goes through update(),
// which holds both from the load to the end of the save, so two changes made
// at the same time, by this program or by a second copy of it, both survive.
// Before a file that does not read is replaced, its bytes are kept once in
// "<name>.unreadable".

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"
#include "platform/files.h"

namespace zuv::core {

// The application folder: "Zuv" under the roaming application data, or under
// the temporary folder when the system cannot name that. Not created here.
[[nodiscard]] std::filesystem::path app_data_dir();

// The whole file as text; nothing when it is missing, cannot be read, is not
// a regular file or is not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Reads a state record by the files' rules: one value (object or array form)
// and nothing but white space after it. Answers the reader's message on failure.
template <typename T>
[[nodiscard]] Result<T> parse_state(std::string_view text) {
  return json::read<T>(text);
}

// The temporary file this process writes `path` through: the file's name with
// its extension replaced by "<process id>.tmp" (store.4242.tmp for store.json).
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& path);

// Where the bytes of an unreadable `path` are kept: "<name>.unreadable".
[[nodiscard]] std::filesystem::path unreadable_copy_path(const std::filesystem::path& path);

// Takes the cross-process lock of `path` ("<name>.lock"). With `create_folder`
// the folder is made first; without it a missing folder gives no lock (there
// is then no file to guard) and no failure.
[[nodiscard]] Result<std::optional<platform::FileLock>> lock_state_file(
    const std::filesystem::path& path, bool create_folder);

// Creates the missing folders, then replaces `path` by `bytes` through
// temporary_path. When the file there now
// holds bytes that `readable` refuses, they are first copied to
// unreadable_copy_path unless a copy is already there; a copy that cannot be
// made fails the save and leaves the file as it was. Answers the system's text
// of the failing step. The caller holds the file's locks.
[[nodiscard]] Status save_text_file(const std::filesystem::path& path, std::string_view bytes,
                                    const std::function<bool(std::string_view)>& readable);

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
    // Loads take the locks too: on Windows a file held open for reading cannot
    // be replaced, so a load running beside a save would make the save fail.
    std::lock_guard hold(mutex_);
    const std::filesystem::path file = path();
    // A lock that cannot be had (a read-only folder) does not stop the read.
    [[maybe_unused]] const auto held = lock_state_file(file, false);
    return read_locked(file);
  }

  // The record, or the default one when the file is missing or unreadable.
  [[nodiscard]] T load() const { return read().value_or(T{}); }

  // Creates the folder and replaces the file; answers the text of the
  // failing step.
  [[nodiscard]] Status save(const T& record) {
    return update([&](T& current) { current = record; });
  }

  // Loads (the default when unreadable), lets `change` edit the record and
  // saves, holding the file's locks throughout; answers the save's outcome.
  [[nodiscard]] Status update(const std::function<void(T&)>& change) {
    std::lock_guard hold(mutex_);
    const std::filesystem::path file = path();
    auto held = lock_state_file(file, true);
    if (!held) return unexpected(held.error());
    T record = read_locked(file).value_or(T{});
    change(record);
    return save_text_file(file, json::write_pretty(record), [](std::string_view text) {
      return static_cast<bool>(parse_state<T>(text));
    });
  }

 private:
  static std::optional<T> read_locked(const std::filesystem::path& file) {
    auto text = read_text_file(file);
    if (!text) return std::nullopt;
    auto record = parse_state<T>(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
  }

  std::string file_name_;
  mutable std::mutex mutex_;
};

}  // namespace zuv::core
