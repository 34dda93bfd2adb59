/*
 * Tests the JSON reader through parse_value, which builds a Value tree, and through
 * Reader::skip_value, which only checks syntax. Errors are compared as whole strings, ending in
 * the line and column where the reader stopped. The cases cover malformed input, unescaping and
 * UTF-8 checks in strings, and how numbers are typed as unsigned, signed or float. They also cover
 * the 127-level limit on built values and the keeping of repeated object keys.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/json.h"

namespace zuv::json {
namespace {

struct FaultCase {
  std::string text;
  std::string expected;
};

// Folds success into "ok" so that accepted and refused inputs compare in the same way.
std::string parse_outcome(std::string_view text) {
  const auto value = parse_value(text);
  return value ? "ok" : value.error();
}

TEST(Reader, MalformedTextFailsAtTheOffendingCharacter) {
  // Column counts the bytes read on the line, so empty text fails at column 0 and three spaces at
  // column 3. "nul" runs out at column 3, while "nulx" fails on the x at column 4. In "[01]" the
  // fault is the digit after the leading zero. In "[\"\xC3\xA9\", x]" the two bytes of the letter
  // take columns 3 and 4, putting x at column 8. Invalid UTF-8 is reported at the first byte of
  // the bad sequence.
  const std::vector<FaultCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {R"({"a":[})", "expected value at line 1 column 7"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud83d\x")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ude00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1.e5]", "invalid number at line 1 column 4"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[-x]", "invalid number at line 1 column 3"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"[+1]", "expected value at line 1 column 2"},
      {"[.5]", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[nulx]", "expected ident at line 1 column 5"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"falsy", "expected ident at line 1 column 5"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {R"({"a":1e9999999999})", "number out of range at line 1 column 17"},
      // An exponent too long for any double fails at the digit that overflows it.
      {"[1e99999999999]", "number out of range at line 1 column 13"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"[1] ,", "trailing characters at line 1 column 5"},
      {"[1,2]]", "trailing characters at line 1 column 6"},
      // Lines count from 1, columns count bytes of the line up to the character.
      {"\n\n  [1,\n  x]", "expected value at line 4 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"[\"\xC3\xA9\", x]", "expected value at line 1 column 8"},
      // A byte-order mark is not white space.
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      // Bytes that are not UTF-8 inside a text.
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\xC0\xAF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_outcome(c.text), c.expected);
  }
}

TEST(Reader, TextsAreUnescapedAndKeptAsUtf8) {
  // Escapes become UTF-8 bytes, and a surrogate pair joins into one four-byte character, the same
  // bytes as the literal emoji in the second text.
  const auto value = parse_value(R"(["\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\", "é😀 ok"])");
  ASSERT_TRUE(value) << value.error();
  const Value::Array& items = *value->as_array();
  EXPECT_EQ(*items[0].as_string(), "\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t\"\\");
  EXPECT_EQ(*items[1].as_string(), "\xC3\xA9\xF0\x9F\x98\x80 ok");
  const auto nul = parse_value(R"("a\u0000b")");
  ASSERT_TRUE(nul);
  EXPECT_EQ(*nul->as_string(), std::string("a\0b", 3));
}

TEST(Reader, NumbersAreClassifiedAsUnsignedSignedOrFloat) {
  struct Case {
    std::string text;
    Value expected;
  };
  // Integers that fit are typed u64 when non-negative and i64 when negative. Out-of-range
  // exponents and tiny values round to zero instead of failing.
  const std::vector<Case> cases = {
      {"0", Value(std::uint64_t{0})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"-1", Value(-1)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      // No integer form: "-0", a fraction or exponent, and integers beyond 64 bits.
      {"-0", Value(-0.0)},
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"2E-1", Value(0.2)},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      // Read correctly rounded.
      {"50e50", Value(5e51)},
      {"2.2250738585072011e-308", Value(2.2250738585072011e-308)},
      {"1e-400", Value(0.0)},
      {"0e99999999999999999999", Value(0.0)},
      {"1e-99999999999", Value(0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parse_value(c.text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
  // Checks the sign of negative zero directly, since the equality above may not tell -0.0 from
  // 0.0.
  EXPECT_TRUE(std::signbit(parse_value("-0")->as_number()->float_value()));
}

TEST(Reader, BuiltValuesNestAtMost127Deep) {
  const auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_EQ(parse_outcome(nested(127, "[", "]")), "ok");
  // The 128th bracket, at column 128, is the one refused.
  EXPECT_EQ(parse_outcome(nested(128, "[", "]")), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_outcome(nested(127, R"({"a":)", "}")), "ok");
  // Each level `{"a":` takes 5 bytes, so the 128th brace sits at 127 * 5 + 1 = 636.
  EXPECT_EQ(parse_outcome(nested(128, R"({"a":)", "}")),
            "recursion limit exceeded at line 1 column 636");
  // 10000 levels fail at the same column 128, so the reader stops at the limit and does not read
  // on.
  EXPECT_EQ(parse_outcome(std::string(10000, '[') + std::string(10000, ']')),
            "recursion limit exceeded at line 1 column 128");
}

TEST(Reader, ObjectKeyGivenTwiceIsKeptAndLooksUpAsTheLastValue) {
  // All three members are kept in order, the repeat included, and find returns the last value
  // given for the key.
  const auto value = parse_value(R"({"b":1,"a":2,"b":{"c":3}})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(write_compact(*value), R"({"b":1,"a":2,"b":{"c":3}})");
  ASSERT_NE(value->find("b"), nullptr);
  EXPECT_EQ(write_compact(*value->find("b")), R"({"c":3})");
}

TEST(Reader, SkippingChecksSyntaxWithoutLimitingDepth) {
  // Step's error exposes its message through text().
  const auto skip = [](std::string_view text) -> std::string {
    Reader reader(text);
    Step step = reader.skip_value();
    if (step) step = reader.finish();
    return step ? "ok" : step.error().text();
  };
  // Depth that building refuses is fine when skipping.
  EXPECT_EQ(skip(std::string(10000, '[') + std::string(10000, ']')), "ok");
  EXPECT_EQ(skip(std::string(10000, '{') + "}"), "key must be a string at line 1 column 2");
  EXPECT_EQ(skip(R"({"a":[1,{"b":null,"c":"\u00e9"}],"d":[]} )"), "ok");
  // Skipped values are checked, never converted.
  EXPECT_EQ(skip(R"([1e400,"\ud800"])"), "ok");
  // Skipping words some faults differently from building: a trailing comma is reported as a
  // missing value or a missing key.
  EXPECT_EQ(skip("[1,]"), "expected value at line 1 column 4");
  EXPECT_EQ(skip(R"({"a":1,})"), "key must be a string at line 1 column 8");
  EXPECT_EQ(skip("[[1] 2]"), "expected `,` or `]` at line 1 column 6");
  EXPECT_EQ(skip(R"({"a" 1})"), "expected `:` at line 1 column 6");
  // An unclosed list fails at end of input, column 5000, with no depth limit reached.
  EXPECT_EQ(skip(std::string(5000, '[')), "EOF while parsing a list at line 1 column 5000");
}

}  // namespace
}  // namespace zuv::json
