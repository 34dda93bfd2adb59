#pragma once

// Where the updater puts a verified release, and how this system takes one.
// The only place where its file operations become text.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::platform {

// How this system takes a verified release.
enum class UpdateKind {
  // The release is the new executable, put in the running one's place
  // (replace_executable); the page's restart then starts it. Linux.
  kReplaceProgram,
  // The release is an installer, written and held (write_held_installer),
  // then started; it replaces the program, which ends first. Windows.
  kInstaller,
};

[[nodiscard]] UpdateKind update_kind();

// The release manifest's key for this system's releases: "windows-x86_64",
// "linux-x86_64".
[[nodiscard]] std::string_view release_target();

// Which step of replace_executable failed.
enum class ReplaceStep {
  kWrite,    // writing `<target>.update`
  kReplace,  // making it executable and renaming it over the target
};

struct ReplaceFailure {
  ReplaceStep step;
  std::string description;  // the system's text
};

// Writes `bytes` to `<target>.update` beside the executable (created afresh,
// never through a link: whatever stood at that name goes first), makes it
// executable and renames it over `target` in one step, so the program is
// always either the old one or the whole new one. On failure nothing is
// left beside the target.
[[nodiscard]] tl::expected<void, ReplaceFailure> replace_executable(
    const std::filesystem::path& target, std::string_view bytes);

// A written installer, held open until this object goes: while it lives
// nobody can open the file for writing or delete or rename it, so what
// starts is what was written.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  [[nodiscard]] virtual const std::filesystem::path& path() const = 0;
};

// Windows: writes `bytes` as `name` in `folder`, a folder only administrators
// (and the system) can change: created with that access list, or given it
// when it exists already. Neither the folder nor its parent may be a reparse
// point (a junction or link could lead the write elsewhere), and the file is
// created new, never through a link. Answers the held file, or the system's
// text (or what was refused). Other systems: refused.
[[nodiscard]] Result<std::unique_ptr<HeldFile>> write_held_installer(
    const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

}  // namespace zuv::platform
