/*
 * Finds the roaming and local application folders and opens state folders as platform::OwnFolder
 * chains. It also carries out the file-level steps of saving state: reading bytes as UTF-8 text,
 * naming per-process temporaries, moving an unreadable file aside before it is replaced, and
 * taking the lock file beside it. temporary_path and temporary_owner work in opposite directions.
 * That lets remove_stale_temporaries map a leftover name back to the process that wrote it, and
 * delete it once that process is gone.
 */
#include "core/state_file.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "text/text.h"

namespace zuv::core {

std::filesystem::path app_data_dir() {
  // When the roaming folder is unknown, the temporary folder takes its place, so this path is
  // always produced.
  return platform::roaming_app_data_dir().value_or(platform::temp_dir()) / "Zuv";
}

Result<std::filesystem::path> local_app_dir() {
  auto local = platform::local_app_data_dir();
  if (!local) return error(std::string(kNoLocalFolder));
  return *local / "Zuv";
}

std::string state_file_too_large_text() {
  return "the file would be larger than " + std::to_string(kStateFileMaxBytes) + " bytes";
}

Result<platform::OwnFolder> open_app_folder(const std::vector<std::filesystem::path>& below,
                                            bool create) {
  const std::filesystem::path folder = app_data_dir();
  // The chain starts with "Zuv" itself and is opened from its parent, so the application folder is
  // held open too, not only the folders below it.
  std::vector<std::filesystem::path> chain{folder.filename()};
  chain.insert(chain.end(), below.begin(), below.end());
  return platform::OwnFolder::open(folder.parent_path(), chain, create);
}

Result<platform::OwnFolder> open_local_folder(const std::vector<std::filesystem::path>& below,
                                              bool create, platform::FolderAccess access) {
  auto folder = local_app_dir();
  if (!folder) return unexpected(folder.error());
  std::vector<std::filesystem::path> chain{folder->filename()};
  chain.insert(chain.end(), below.begin(), below.end());
  return platform::OwnFolder::open(folder->parent_path(), chain, create, access);
}

Result<platform::OwnFolder> open_state_folder(const std::filesystem::path& folder, bool create) {
  return platform::OwnFolder::open(folder.parent_path(), {folder.filename()}, create);
}

std::optional<std::string> text_or_nothing(std::string bytes) {
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          const platform::ReadRule& rule) {
  auto bytes = platform::read_whole_file(path, rule);
  if (!bytes) return std::nullopt;
  return text_or_nothing(std::move(*bytes));
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  // replace_extension swaps only the last extension and adds the dot: "a.b.json" becomes
  // "a.b.4242.tmp". A name with no extension gets ".4242.tmp" appended.
  temporary.replace_extension(std::to_string(platform::current_process_id()) + ".tmp");
  return temporary;
}

std::filesystem::path unreadable_copy_path(const std::filesystem::path& path) {
  std::filesystem::path copy = path;
  // += appends to the whole name and keeps the extension, so "store.json" becomes
  // "store.json.unreadable".
  copy += ".unreadable";
  return copy;
}

Result<platform::FileLock> lock_state_file(const platform::OwnFolder& folder,
                                           const std::filesystem::path& name) {
  std::filesystem::path lock_name = name;
  lock_name += ".lock";
  return folder.lock(lock_name);
}

Status save_text_file(const platform::OwnFolder& folder, const std::filesystem::path& name,
                      std::string_view bytes, bool keep_current) {
  // What did not read would be lost with the rename: move it aside first. A
  // folder in the file's place is no such file; the rename below fails on it.
  if (keep_current && folder.entry(name) != platform::EntryType::kFolder) {
    const std::filesystem::path copy = unreadable_copy_path(name);
    // Only the first unreadable file is kept aside. While that copy stands, later unreadable files
    // are replaced without being kept.
    if (folder.entry(copy) == platform::EntryType::kMissing) {
      // A failed rename ends the save here, before anything is written.
      if (auto kept = folder.rename_no_replace(name, copy); !kept) return kept;
    }
  }
  return folder.replace(name, temporary_path(name), bytes);
}

std::optional<std::uint32_t> temporary_owner(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!file_name.ends_with(kSuffix)) return std::nullopt;
  file_name.remove_suffix(kSuffix.size());
  const std::size_t dot = file_name.rfind('.');
  // ".4242.tmp" leaves ".4242" with its dot at 0; that name has no stem and is rejected.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view digits = file_name.substr(dot + 1);
  // At most ten digits, the length of UINT32_MAX (4294967295). Ten nines still fit the 64-bit sum
  // without wrapping, so the range check below sees the true value.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (pid > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  auto folder = open_state_folder(path, false);
  if (!folder) return;
  auto names = folder->list();
  if (!names) return;
  for (const std::filesystem::path& name : *names) {
    const auto owner = temporary_owner(platform::path_to_utf8(name));
    if (!owner || *owner == platform::current_process_id() ||
        platform::process_is_running(*owner)) {
      continue;
    }
    // Only regular files are removed, and a failed removal is ignored.
    if (folder->entry(name) == platform::EntryType::kFile) (void)folder->remove(name);
  }
}

}  // namespace zuv::core
