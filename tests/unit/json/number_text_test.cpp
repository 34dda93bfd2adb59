/*
 * Tests number-to-text conversion. append_f64 and append_f32 write the shortest digits that read
 * back as the same value, and display_f64 gives plain digits for error messages. The cases fix
 * where the written form switches to exponent notation for each width, that whole values keep
 * ".0", and that negative zero keeps its sign.
 */
#include "json/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zuv::json {
namespace {

// Templated so double and float cases share one shape.
template <typename Float>
struct WrittenCase {
  Float value;
  std::string expected;
};

// The overload is picked by the type of the case value, so float cases go through append_f32 and
// double cases through append_f64.
std::string written(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

std::string written(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

// Doubles switch to an exponent from 1e16 and below 1e-5 here, e.g. 1e15 stays plain but 1e-6
// becomes "1e-6".
TEST(NumberText, DoublesTakeTheShortestTextInTheWrittenForm) {
  const std::vector<WrittenCase<double>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {123456.0, "123456.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e16, "1.2345678901234568e16"},
      {1e21, "1e21"},
      {1e300, "1e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e-5, "0.00001"},
      {1.2e-5, "0.000012"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      // An exact tie between two 17-digit texts keeps the even digit.
      {2043845657271716.25, "2043845657271716.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written(c.value), c.expected);
  }
}

// Floats need fewer digits: 1.0f / 3 is "0.33333334", and plain text holds up to 1e12 and down to
// 1e-6.
TEST(NumberText, FloatsTakeTheShortestTextThatReadsBackAsTheSameFloat) {
  const std::vector<WrittenCase<float>> cases = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.0f / 3, "0.33333334"},
      {45.5f, "45.5"},
      {1234567.0f, "1234567.0"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {3.4028235e38f, "3.4028235e38"},
      {0.000123f, "0.000123"},
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {1e-7f, "1e-7"},
      {1e-45f, "1e-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written(c.value), c.expected);
  }
}

// display_f64 never uses an exponent. 1e300 expands to 301 digits, digits past the seventeenth
// significant one show as zeros, whole values drop ".0", and non-finite values show as inf, -inf
// and NaN.
TEST(NumberText, MessagesShowPlainDigitsWithoutExponentOrFraction) {
  const std::vector<WrittenCase<double>> cases = {
      {1.5, "1.5"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e16, "10000000000000000"},
      {18446744073709551616.0, "18446744073709552000"},
      {-9223372036854775809.0, "-9223372036854776000"},
      {1e-7, "0.0000001"},
      {1.5e-7, "0.00000015"},
      {1.0 / 3, "0.3333333333333333"},
      {1e300, "1" + std::string(300, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      // Messages round an exact tie upwards.
      {2043845657271716.25, "2043845657271716.3"},
      {25.061782836914062, "25.061782836914063"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(display_f64(c.value), c.expected);
  }
}

}  // namespace
}  // namespace zuv::json
