/*
 * Builds the fault messages that the record and enumeration codecs raise, each by filling a
 * message template from texts with the given values.
 */
#include "json/record.h"

namespace zuv::json::detail {

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fill(texts::kInvalidLength, {std::to_string(length), expected});
}

std::string struct_with_elements(std::string_view name, std::size_t count) {
  if (count == 1) return fill(texts::kExpectStructElement, {name});
  return fill(texts::kExpectStructElements, {name, std::to_string(count)});
}

// Quotes each known name in backticks: one alone, two as "`a` or `b`", three or more as "one of
// `a`, `b`, `c`"; no names at all selects a separate template.
std::string unknown_variant(std::string_view name, const std::string_view* names,
                            std::size_t count) {
  if (count == 0) return fill(texts::kUnknownVariantNone, {name});
  std::string expected;
  if (count == 1) {
    expected = "`" + std::string(names[0]) + "`";
  } else if (count == 2) {
    expected = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) expected += ", ";
      expected += "`" + std::string(names[i]) + "`";
    }
  }
  return fill(texts::kUnknownVariant, {name, expected});
}

}  // namespace zuv::json::detail
