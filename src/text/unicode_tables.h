#pragma once

// Character tables generated at build time (gen_tables.py); only text.cpp reads them.

#include <array>
#include <cstdint>
#include <span>

namespace zuv::text::detail {

// Inclusive range of code points; tables are sorted and hold no touching ranges.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Characters first, first + stride, ... (count of them) map to themselves plus delta.
// Rows are sorted by first and do not overlap.
struct CaseRow {
  char32_t first;
  std::int32_t delta;
  std::uint16_t count;
  std::uint8_t stride;
};

// A character whose case mapping is two or three characters; unused slots are 0.
struct CaseExpansion {
  char32_t code_point;
  std::array<char32_t, 3> mapped;
};

extern const std::span<const CodePointRange> kWhiteSpace;
// Alphabetic characters and the numeric categories (decimal digits, letter numbers, other
// numbers).
extern const std::span<const CodePointRange> kAlphanumeric;
extern const std::span<const CodePointRange> kCased;
extern const std::span<const CodePointRange> kCaseIgnorable;

extern const std::span<const CaseRow> kLowerRows;
extern const std::span<const CaseRow> kUpperRows;
// Sorted by code_point; looked up before the rows.
extern const std::span<const CaseExpansion> kLowerExpansions;
extern const std::span<const CaseExpansion> kUpperExpansions;

}  // namespace zuv::text::detail
