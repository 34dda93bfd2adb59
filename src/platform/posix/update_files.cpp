/*
 * Installs an update on POSIX by writing the new program beside the old one as "<target>.update",
 * marking it executable and renaming it over the target; any failure after the staged file exists
 * removes it and names the step that failed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/errno_text.h"
#include "platform/posix/fd.h"
#include "platform/update_files.h"

namespace zuv::platform {
namespace {

using detail::errno_text;

// The caller's code is taken before the unlink runs, so the unlink's own errno never replaces it.
tl::unexpected<ReplaceFailure> failed(ReplaceStep step, int code, const std::string& staged) {
  ::unlink(staged.c_str());
  return tl::unexpected(ReplaceFailure{step, errno_text(code)});
}

}  // namespace

UpdateKind update_kind() { return UpdateKind::kReplaceProgram; }

std::string_view release_target() { return "linux-x86_64"; }

tl::expected<void, ReplaceFailure> replace_executable(const std::filesystem::path& target,
                                                      std::string_view bytes) {
  const std::string staged = target.native() + ".update";
  // A link or any other file at the name is removed, never written through.
  if (::unlink(staged.c_str()) != 0 && errno != ENOENT) {
    return tl::unexpected(ReplaceFailure{ReplaceStep::kWrite, errno_text(errno)});
  }
  // O_EXCL makes the open fail if anything took the name after the unlink.
  Fd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd) return tl::unexpected(ReplaceFailure{ReplaceStep::kWrite, errno_text(errno)});
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO is reported.
      const int code = n < 0 ? errno : EIO;
      fd.reset();
      return failed(ReplaceStep::kWrite, code, staged);
    }
    written += static_cast<std::size_t>(n);
  }
  if (fd.close() != 0) return failed(ReplaceStep::kWrite, errno, staged);
  if (::chmod(staged.c_str(), 0755) != 0) return failed(ReplaceStep::kReplace, errno, staged);
  // rename replaces the target in one step; a process already running the old file keeps it.
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    return failed(ReplaceStep::kReplace, errno, staged);
  }
  return {};
}

Result<std::unique_ptr<HeldFile>> write_held_installer(const std::filesystem::path&,
                                                       std::string_view, std::string_view) {
  return error("this system installs an update by replacing the program");
}

}  // namespace zuv::platform
