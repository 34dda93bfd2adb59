/*
 * Turns Unix seconds into a UTC calendar date. It counts whole days, steps through years and then
 * months, and prints the fields with snprintf.
 */
#include "core/utc_date.h"

#include <cstdio>

namespace zuv::core {
namespace {

bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

struct CivilDate {
  std::uint64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

CivilDate civil_date(std::uint64_t secs) {
  std::uint64_t days = secs / 86400;
  // Whole 400-year cycles first (each 146097 days, leap pattern included), so
  // even the largest count takes a few steps.
  std::uint64_t year = 1970 + days / 146097 * 400;
  days %= 146097;
  // For secs 31536000 (365 days), 1970 is not a leap year, so the loop leaves year 1971 with days
  // 0, which prints as 1971-01-01.
  while (days >= (is_leap(year) ? 366U : 365U)) {
    days -= is_leap(year) ? 366 : 365;
    ++year;
  }
  const unsigned lengths[] = {31, is_leap(year) ? 29U : 28U, 31, 30, 31, 30, 31, 31, 30, 31, 30,
                              31};
  unsigned month = 0;
  // Stopping at 11 leaves December to take whatever days remain.
  while (month < 11 && days >= lengths[month]) {
    days -= lengths[month];
    ++month;
  }
  // Month and day are counted from zero above, hence the +1 on each.
  return {year, month + 1, static_cast<unsigned>(days) + 1};
}

}  // namespace

std::string utc_date_text(std::uint64_t secs) {
  const CivilDate date = civil_date(secs);
  char out[48];
  std::snprintf(out, sizeof out, "%04llu-%02u-%02u", static_cast<unsigned long long>(date.year),
                date.month, date.day);
  return out;
}

std::string utc_date_time_text(std::uint64_t secs) {
  // Seconds are dropped: secs 3661 gives " 01:01", after the date 1970-01-01.
  const std::uint64_t in_day = secs % 86400;
  char out[16];
  std::snprintf(out, sizeof out, " %02u:%02u", static_cast<unsigned>(in_day / 3600),
                static_cast<unsigned>(in_day % 3600 / 60));
  return utc_date_text(secs) + out;
}

}  // namespace zuv::core
