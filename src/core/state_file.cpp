#include "core/state_file.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "text/text.h"

namespace zuv::core {

std::filesystem::path app_data_dir() {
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

std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          const platform::ReadRule& rule) {
  auto bytes = platform::read_whole_file(path, rule);
  if (!bytes) return std::nullopt;
  if (!text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary.replace_extension(std::to_string(platform::current_process_id()) + ".tmp");
  return temporary;
}

std::filesystem::path unreadable_copy_path(const std::filesystem::path& path) {
  std::filesystem::path copy = path;
  copy += ".unreadable";
  return copy;
}

Result<std::optional<platform::FileLock>> lock_state_file(const std::filesystem::path& path,
                                                          bool create_folder) {
  const std::filesystem::path folder = path.parent_path();
  if (create_folder) {
    if (auto made = platform::create_folders(folder); !made) return unexpected(made.error());
  } else if (platform::target_type(folder) != platform::EntryType::kFolder) {
    return std::optional<platform::FileLock>();
  }
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  auto held = platform::FileLock::acquire(lock_path);
  if (!held) return unexpected(held.error());
  return std::optional<platform::FileLock>(std::move(*held));
}

Status save_text_file(const std::filesystem::path& path, std::string_view bytes,
                      bool keep_current) {
  if (auto made = platform::create_folders(path.parent_path()); !made) return made;
  // What did not read would be lost with the rename: move it aside first. A
  // folder in the file's place is no such file; the rename below fails on it.
  if (keep_current && platform::entry_type(path) != platform::EntryType::kFolder) {
    const std::filesystem::path copy = unreadable_copy_path(path);
    if (platform::entry_type(copy) == platform::EntryType::kMissing) {
      if (auto kept = platform::rename_no_replace(path, copy); !kept) return kept;
    }
  }
  return platform::replace_file(path, temporary_path(path), bytes);
}

std::optional<std::uint32_t> temporary_owner(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!file_name.ends_with(kSuffix)) return std::nullopt;
  file_name.remove_suffix(kSuffix.size());
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view digits = file_name.substr(dot + 1);
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (pid > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
  auto names = platform::list_folder(folder);
  if (!names) return;
  for (const std::filesystem::path& name : *names) {
    const auto owner = temporary_owner(platform::path_to_utf8(name));
    if (!owner || *owner == platform::current_process_id() ||
        platform::process_is_running(*owner)) {
      continue;
    }
    if (platform::entry_type(folder / name) == platform::EntryType::kFile) {
      (void)platform::remove_file(folder / name);
    }
  }
}

}  // namespace zuv::core
