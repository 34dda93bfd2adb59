#pragma once

// Unix seconds written as a UTC calendar date, for any 64-bit count.

#include <cstdint>
#include <string>

namespace zuv::core {

// "YYYY-MM-DD" (the year at least four digits).
[[nodiscard]] std::string utc_date_text(std::uint64_t secs);

// "YYYY-MM-DD HH:MM" (the year at least four digits).
[[nodiscard]] std::string utc_date_time_text(std::uint64_t secs);

}  // namespace zuv::core
