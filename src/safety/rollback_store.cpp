#include "safety/rollback_store.h"

#include <algorithm>
#include <cstdio>

#include "core/state_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

constexpr std::string_view kPrefix = "rollback_";
constexpr std::string_view kSuffix = ".ps1";

bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::filesystem::path rollbacks_dir() { return core::app_data_dir() / "rollbacks"; }

std::optional<RollbackInfo> parse_rollback_name(std::string_view name) {
  if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  auto seconds =
      parse_u64(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
  if (!seconds) return std::nullopt;
  return RollbackInfo{std::string(name), *seconds, format_datetime_utc(*seconds)};
}

std::vector<RollbackInfo> list_rollback_files() {
  std::vector<RollbackInfo> found;
  auto names = platform::list_folder(rollbacks_dir());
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

std::string format_datetime_utc(std::uint64_t secs) {
  const std::uint64_t in_day = secs % 86400;
  const std::uint64_t hours = in_day / 3600;
  const std::uint64_t minutes = in_day % 3600 / 60;
  std::uint64_t days = secs / 86400;
  // Whole 400-year cycles first (each 146097 days, leap pattern included), so
  // even the largest stamp in a file name takes a few steps.
  std::uint64_t year = 1970 + days / 146097 * 400;
  days %= 146097;
  while (days >= (is_leap(year) ? 366U : 365U)) {
    days -= is_leap(year) ? 366 : 365;
    ++year;
  }
  const unsigned lengths[] = {31, is_leap(year) ? 29U : 28U, 31, 30, 31, 30, 31, 31, 30, 31, 30,
                              31};
  unsigned month = 0;
  while (month < 11 && days >= lengths[month]) {
    days -= lengths[month];
    ++month;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%04llu-%02u-%02llu %02llu:%02llu",
                static_cast<unsigned long long>(year), month + 1,
                static_cast<unsigned long long>(days + 1), static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes));
  return out;
}

}  // namespace zuv::safety
