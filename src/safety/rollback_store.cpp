/*
 * Finds, names and lists the rollback scripts kept as "rollback_{seconds}.ps1" in the rollbacks
 * folder. list_rollback_files opens the folder without creating it. It converts each entry name to
 * UTF-8 text, keeps the names parse_rollback_name accepts and sorts them newest first.
 */
#include "safety/rollback_store.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/state_file.h"
#include "core/utc_date.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

constexpr std::string_view kPrefix = "rollback_";
constexpr std::string_view kSuffix = ".ps1";

// Accepts one leading '+' and then ASCII digits only; an empty or sign-only text gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit exceeds UINT64_MAX exactly when value > (UINT64_MAX - digit) / 10, so the
    // largest 64-bit value is accepted and one more is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::filesystem::path rollbacks_dir() { return core::app_data_dir() / "rollbacks"; }

std::optional<RollbackInfo> parse_rollback_name(std::string_view name) {
  // The length test keeps the prefix and suffix from overlapping; "rollback_.ps1" passes it but
  // fails below, because its middle is empty.
  if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  // "rollback_42.ps1" yields timestamp 42 from the text between prefix and suffix.
  auto seconds =
      parse_u64(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
  if (!seconds) return std::nullopt;
  return RollbackInfo{std::string(name), *seconds, core::utc_date_time_text(*seconds)};
}

Result<platform::OwnFolder> open_rollbacks_folder(bool create) {
  // Only the last component of rollbacks_dir() is passed, naming the folder inside the application
  // folder.
  return core::open_app_folder({rollbacks_dir().filename()}, create);
}

std::vector<RollbackInfo> list_rollback_files() {
  auto folder = open_rollbacks_folder(false);
  // A folder that cannot be opened gives an empty list rather than an error.
  if (!folder) return {};
  return list_rollback_files(*folder);
}

std::vector<RollbackInfo> list_rollback_files(const platform::OwnFolder& folder) {
  std::vector<RollbackInfo> found;
  auto names = folder.list();
  if (!names) return found;
  for (const std::filesystem::path& entry : *names) {
    std::string name;
    try {
      name = text::decode_utf8_lossy(platform::path_to_utf8(entry));
    } catch (const std::exception&) {
      continue;  // a name the system cannot convert is an entry we cannot read
    }
    if (auto info = parse_rollback_name(name)) found.push_back(std::move(*info));
  }
  std::stable_sort(found.begin(), found.end(), [](const RollbackInfo& a, const RollbackInfo& b) {
    return a.timestamp > b.timestamp;
  });
  return found;
}

}  // namespace zuv::safety
