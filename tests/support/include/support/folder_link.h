#pragma once

#include <filesystem>
#include <optional>

#include "platform/replaceable_rules.h"
#include "support/test_env.h"

namespace zuv::test {

// A link planted where the program keeps one of its folders, leading to a
// folder of the test's, for the lifetime of the object. POSIX: a symbolic
// link to a folder beside it. Windows: Wine makes no junction, so the folder
// at the name is a plain one that platform::OwnFolder is told is a link (the
// replaceable rules' folder_link). Whatever went through the link
// would land in lands_in().
class PlantedFolderLink {
 public:
  explicit PlantedFolderLink(const std::filesystem::path& at) : at_(at.lexically_normal()) {
    if (ZUV_TEST_WINDOWS_BUILD) {
      lands_in_ = at_;
      std::filesystem::create_directories(at_);
      named_a_link_.emplace([at = at_](const std::filesystem::path& folder) {
        return folder.lexically_normal() == at;
      });
    } else {
      lands_in_ = at_.parent_path() / (at_.filename().string() + ".elsewhere");
      std::filesystem::create_directories(lands_in_);
      std::filesystem::create_directory_symlink(lands_in_, at_);
    }
  }
  PlantedFolderLink(const PlantedFolderLink&) = delete;
  PlantedFolderLink& operator=(const PlantedFolderLink&) = delete;

  [[nodiscard]] const std::filesystem::path& at() const { return at_; }
  [[nodiscard]] const std::filesystem::path& lands_in() const { return lands_in_; }

 private:
  std::filesystem::path at_;
  std::filesystem::path lands_in_;
  std::optional<ScopedRule<&platform::ReplaceableRules::folder_link>> named_a_link_;
};

}  // namespace zuv::test
