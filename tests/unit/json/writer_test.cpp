#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/json.h"

namespace zuv::json {
namespace {

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"quote\" backslash\\", R"("quote\" backslash\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80", "\"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Writer writer(Writer::Style::kCompact);
    writer.string(c.text);
    EXPECT_EQ(writer.take(), c.expected);
  }
}

TEST(Writer, EscapesKeysLikeTexts) {
  Writer writer(Writer::Style::kPretty);
  writer.begin_object();
  writer.key("a\"\n");
  writer.unsigned_integer(1);
  writer.end_object();
  EXPECT_EQ(writer.take(), "{\n  \"a\\\"\\n\": 1\n}");
}

TEST(Writer, NonFiniteNumbersAreNull) {
  Writer writer(Writer::Style::kCompact);
  writer.begin_array();
  writer.f64(std::numeric_limits<double>::infinity());
  writer.f64(std::nan(""));
  writer.f32(-std::numeric_limits<float>::infinity());
  writer.f32(std::nanf(""));
  writer.f64(-0.0);
  writer.end_array();
  EXPECT_EQ(writer.take(), "[null,null,null,null,-0.0]");
}

constexpr std::string_view kDocument =
    R"({"name":"Zuv","list":[1,-2,2.5,1e300,true,null,[],{}],"nested":{"empty":[],)"
    R"("deep":[[{"a":"b"}]]},"last":{}})";

TEST(Writer, PrettyTextIndentsEveryMemberAndElement) {
  const auto value = parse_value(kDocument);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(write_pretty(*value),
            "{\n"
            "  \"name\": \"Zuv\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.5,\n"
            "    1e300,\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"empty\": [],\n"
            "    \"deep\": [\n"
            "      [\n"
            "        {\n"
            "          \"a\": \"b\"\n"
            "        }\n"
            "      ]\n"
            "    ]\n"
            "  },\n"
            "  \"last\": {}\n"
            "}");
  EXPECT_EQ(write_pretty(Value()), "null");
  EXPECT_EQ(write_pretty(Value(Value::Array{})), "[]");
}

TEST(Writer, ValuesSurviveWritingAndReadingBack) {
  const std::vector<std::string> texts = {
      std::string(kDocument),
      R"([18446744073709551615,-9223372036854775808,-0.0,0.1,1e-7,123456.0])",
      R"({"k\u00e9y\n":"v\u0001\"","":""})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto value = parse_value(text);
    ASSERT_TRUE(value) << value.error();
    for (const std::string& written : {write_compact(*value), write_pretty(*value)}) {
      const auto again = parse_value(written);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(*again, *value);
    }
  }
  EXPECT_EQ(write_compact(*parse_value(texts[1])),
            "[18446744073709551615,-9223372036854775808,-0.0,0.1,1e-7,123456.0]");
  EXPECT_EQ(write_compact(*parse_value(texts[2])),
            "{\"k\xC3\xA9y\\n\":\"v\\u0001\\\"\",\"\":\"\"}");
}

}  // namespace
}  // namespace zuv::json
