#include "core/state_file.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/process.h"
#include "text/text.h"

namespace zuv::core {

std::filesystem::path app_data_dir() {
  return platform::roaming_app_data_dir().value_or(platform::temp_dir()) / "Zuv";
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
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
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::optional<platform::FileLock>();
  }
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  auto held = platform::FileLock::acquire(lock_path);
  if (!held) return unexpected(held.error());
  return std::optional<platform::FileLock>(std::move(*held));
}

Status save_text_file(const std::filesystem::path& path, std::string_view bytes,
                      const std::function<bool(std::string_view)>& readable) {
  if (auto made = platform::create_folders(path.parent_path()); !made) return made;
  // Bytes that do not read would be lost with the rename: keep them first.
  if (auto current = platform::read_whole_file(path);
      current && (!text::is_valid_utf8(*current) || !readable(*current))) {
    const std::filesystem::path copy = unreadable_copy_path(path);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) {
      if (auto kept = platform::write_whole_file(copy, *current); !kept) return kept;
    }
  }
  return platform::replace_file(path, temporary_path(path), bytes);
}

}  // namespace zuv::core
