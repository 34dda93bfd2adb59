/*
 * Provides small helpers for the runs: writing a file whole, deleting without reporting failure,
 * and pulling the reason out of a spawn error.
 */
#include "safety/files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace zuv::safety {

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // Cleared so a stale errno is not reported; when a stream fails without setting errno, EIO's
  // message is used instead.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return error(std::generic_category().message(errno != 0 ? errno : EIO));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so this second check also catches write and flush failures.
  out.close();
  if (!out) return error(std::generic_category().message(errno != 0 ? errno : EIO));
  return {};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::string start_failure_reason(std::string_view spawn_error, std::string_view program) {
  const std::string prefix = "cannot start " + std::string(program) + ": ";
  // With program "powershell", "cannot start powershell: access denied" gives "access denied"; any
  // other text is returned as it is.
  if (spawn_error.starts_with(prefix)) return std::string(spawn_error.substr(prefix.size()));
  return std::string(spawn_error);
}

}  // namespace zuv::safety
