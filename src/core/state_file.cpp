#include "core/state_file.h"

#include "platform/environment.h"
#include "platform/files.h"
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

Status save_text_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto made = platform::create_folders(path.parent_path()); !made) return made;
  std::filesystem::path temporary = path;
  temporary.replace_extension("tmp");
  return platform::replace_file(path, temporary, bytes);
}

}  // namespace zuv::core
