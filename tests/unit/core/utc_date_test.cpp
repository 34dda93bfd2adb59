/*
 * Checks that utc_date_time_text writes a count of seconds since the Unix epoch as a UTC
 * "YYYY-MM-DD HH:MM", and that utc_date_text gives the same day. Both are checked from the epoch
 * up to UINT64_MAX.
 */
#include "core/utc_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::core {
namespace {

TEST(UtcDateTimeText, WritesUtcDateAndTimeWithoutSeconds) {
  // Seconds are cut off, not rounded: 59 and 951782459 stay on the minute. Years past 9999 get
  // more than four digits, and even UINT64_MAX still gives a date.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1970-01-01 00:00"},
      {59, "1970-01-01 00:00"},
      {951782400, "2000-02-29 00:00"},  // leap day of a year divisible by 400
      {951782459, "2000-02-29 00:00"},
      {1709251199, "2024-02-29 23:59"},
      {1714557600, "2024-05-01 10:00"},
      {4107542399, "2100-02-28 23:59"},  // 2100 is not a leap year
      {4107542400, "2100-03-01 00:00"},
      {253402300799, "9999-12-31 23:59"},
      {253402300800, "10000-01-01 00:00"},
      {UINT64_MAX, "584554051223-11-09 07:00"},
  };
  for (const auto& [secs, expected] : cases) {
    SCOPED_TRACE(secs);
    EXPECT_EQ(utc_date_time_text(secs), expected);
  }
}

TEST(UtcDateText, IsTheDateOfTheSameSecond) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {951782400, "2000-02-29"},
      {1735689599, "2024-12-31"},
      {1735689600, "2025-01-01"},
      {4107542399, "2100-02-28"},
      {4107542400, "2100-03-01"},
      {253402300800, "10000-01-01"},
      {UINT64_MAX, "584554051223-11-09"},
  };
  for (const auto& [secs, expected] : cases) {
    SCOPED_TRACE(secs);
    EXPECT_EQ(utc_date_text(secs), expected);
    // The date and a space must begin the date-time text, so the two functions agree on the day.
    // For example, 86399 gives "1970-01-01 23:59" and 86400 begins the next day.
    EXPECT_EQ(utc_date_time_text(secs).substr(0, expected.size() + 1), expected + " ");
  }
}

}  // namespace
}  // namespace zuv::core
