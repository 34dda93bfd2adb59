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
// Before a file that does not read is replaced, it is moved aside once to
// "<name>.unreadable". A file above kStateFileMaxBytes counts as unreadable
// without being read, and so does a link or a file with a second name: only
// the folder's own file is read, as only it is written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"
#include "platform/files.h"

namespace zuv::core {

// The application folder: "Zuv" under the roaming application data, or under
// the temporary folder when the system cannot name that. Not created here.
[[nodiscard]] std::filesystem::path app_data_dir();

// The program's local folder: "Zuv" under the local application data
// (platform::local_app_data_dir). It holds the run folder, the browser
// profile and the waiting installer. Not created here. Fails with
// kNoLocalFolder when the system names no folder of the user's own: a folder
// under a temporary folder that every user shares is never taken instead.
[[nodiscard]] Result<std::filesystem::path> local_app_dir();
inline constexpr std::string_view kNoLocalFolder =
    "no private folder for the program's local files (the user's state folder is missing, "
    "a link or open to other users)";

// The application folder with the folders `below` inside it, held open from
// the roaming folder down (see platform::OwnFolder): a link in the chain is
// refused. With `create` what is missing is made.
[[nodiscard]] Result<platform::OwnFolder> open_app_folder(
    const std::vector<std::filesystem::path>& below, bool create);

// The same for the local folder, the last folder given `access`.
[[nodiscard]] Result<platform::OwnFolder> open_local_folder(
    const std::vector<std::filesystem::path>& below, bool create,
    platform::FolderAccess access = platform::FolderAccess::kInherited);

// A folder of state files held open: `folder` itself inside its parent,
// never through a link (the application folder is "Zuv" in the roaming one).
[[nodiscard]] Result<platform::OwnFolder> open_state_folder(const std::filesystem::path& folder,
                                                            bool create);

// No state record comes near this size; a file above it is not one of ours,
// and reading it whole would hold every command that waits for the file.
inline constexpr std::uint64_t kStateFileMaxBytes = 16 * 1024 * 1024;

// Why a save of more than kStateFileMaxBytes is refused: the file it wrote
// would read as unreadable, and the next save would replace it by a default.
[[nodiscard]] std::string state_file_too_large_text();

// The whole file as text; nothing when it is missing, cannot be read, is not
// a regular file, breaks `rule` or is not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                                        const platform::ReadRule& rule = {});

// The bytes when they are valid UTF-8.
[[nodiscard]] std::optional<std::string> text_or_nothing(std::string bytes);

// Reads a state record by the files' rules: one value (object or array form)
// and nothing but white space after it. Answers the reader's message on failure.
template <typename T>
[[nodiscard]] Result<T> parse_state(std::string_view text) {
  return json::read<T>(text);
}

// The temporary file this process writes `path` through: the file's name with
// its extension replaced by "<process id>.tmp" (store.4242.tmp for store.json).
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& path);

// Where an unreadable `path` is moved aside: "<name>.unreadable".
[[nodiscard]] std::filesystem::path unreadable_copy_path(const std::filesystem::path& path);

// Takes the cross-process lock of the file `name` of `folder` ("<name>.lock").
[[nodiscard]] Result<platform::FileLock> lock_state_file(const platform::OwnFolder& folder,
                                                         const std::filesystem::path& name);

// Replaces the file `name` of `folder` by `bytes` through temporary_path.
// With `keep_current`, what stands at the name (unless it is a folder) is
// first renamed to unreadable_copy_path, which needs no right to read it,
// unless something already stands there; a rename that fails fails the save
// and leaves the file as it was. Answers the system's text of the failing
// step. The caller holds the file's locks.
[[nodiscard]] Status save_text_file(const platform::OwnFolder& folder,
                                    const std::filesystem::path& name, std::string_view bytes,
                                    bool keep_current);

// Removes the temporary files (temporary_path) that processes which are no
// longer running left in `folder`; a live process's are never touched, and
// nothing is removed through a link at the folder.
void remove_stale_temporaries(const std::filesystem::path& folder);

// The process id in a name "<stem>.<pid>.tmp" made by temporary_path.
[[nodiscard]] std::optional<std::uint32_t> temporary_owner(std::string_view file_name);

// One record kept in one file of a folder, written as two-space pretty JSON.
// A missing or unreadable file reads as nothing.
template <typename T>
class StateFile {
 public:
  // Where the folder is at the moment of each call (the application folder
  // may move between calls).
  using FolderSource = std::function<std::filesystem::path()>;

  StateFile(FolderSource folder, std::string file_name)
      : folder_(std::move(folder)), file_name_(std::move(file_name)) {}
  StateFile(const std::filesystem::path& folder, std::string file_name)
      : StateFile([folder] { return folder; }, std::move(file_name)) {}
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  [[nodiscard]] std::filesystem::path path() const { return folder_() / file_name_; }

  // The record; nothing when the file is missing or unreadable.
  [[nodiscard]] std::optional<T> read() const {
    // Loads take the locks too: on Windows a file held open for reading cannot
    // be replaced, so a load running beside a save would make the save fail.
    std::lock_guard hold(mutex_);
    // A missing folder holds no file; a link there leads to none of ours.
    auto folder = open_state_folder(folder_(), false);
    if (!folder) return std::nullopt;
    // A lock that cannot be had (a read-only folder) does not stop the read.
    [[maybe_unused]] const auto held = lock_state_file(*folder, file_name_);
    return read_locked(*folder);
  }

  // The record, or the default one when the file is missing or unreadable.
  [[nodiscard]] T load() const { return read().value_or(T{}); }

  // Creates the folder and replaces the file; answers the text of the
  // failing step. A record whose file would be larger than
  // kStateFileMaxBytes is not written (state_file_too_large_text).
  [[nodiscard]] Status save(const T& record) {
    return update([&](T& current) { current = record; });
  }

  // Loads (the default when unreadable), lets `change` edit the record and
  // saves, holding the file's locks throughout; answers the save's outcome.
  [[nodiscard]] Status update(const std::function<void(T&)>& change) {
    return try_update([&](T& record) -> Status {
      change(record);
      return {};
    });
  }

  // As update, but `change` may refuse: its error is answered and the file
  // is left as it was.
  [[nodiscard]] Status try_update(const std::function<Status(T&)>& change) {
    std::lock_guard hold(mutex_);
    // Held open from the known folder down until the save is done, so no
    // link swapped in meanwhile can lead the write elsewhere.
    auto folder = open_state_folder(folder_(), true);
    if (!folder) return unexpected(folder.error());
    auto held = lock_state_file(*folder, file_name_);
    if (!held) return unexpected(held.error());
    std::optional<T> current = read_locked(*folder);
    const bool unreadable = !current && folder->entry(file_name_) != platform::EntryType::kMissing;
    T record = std::move(current).value_or(T{});
    if (auto changed = change(record); !changed) return changed;
    const std::string bytes = json::write_pretty(record);
    // Refused before anything is written or moved aside: the file stays as it was.
    if (bytes.size() > kStateFileMaxBytes) return error(state_file_too_large_text());
    return save_text_file(*folder, file_name_, bytes, unreadable);
  }

 private:
  std::optional<T> read_locked(const platform::OwnFolder& folder) const {
    // The program runs elevated in a folder the user can change: a link, or a
    // second name of a file elsewhere, planted at the name would have it read
    // what the user could not. Such a name is unreadable like any bad file.
    auto bytes = folder.read(file_name_, {.own_file_only = true, .max_bytes = kStateFileMaxBytes});
    if (!bytes) return std::nullopt;
    auto text = text_or_nothing(std::move(*bytes));
    if (!text) return std::nullopt;
    auto record = parse_state<T>(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
  }

  FolderSource folder_;
  std::string file_name_;
  mutable std::mutex mutex_;
};

}  // namespace zuv::core
