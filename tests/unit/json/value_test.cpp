#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zuv::json {
namespace {

TEST(Value, AccessorsAnswerOnlyForTheirOwnKind) {
  const Value text("x");
  EXPECT_EQ(text.kind(), Value::Kind::kString);
  ASSERT_NE(text.as_string(), nullptr);
  EXPECT_EQ(*text.as_string(), "x");
  EXPECT_EQ(text.as_bool(), nullptr);
  EXPECT_EQ(text.as_number(), nullptr);
  EXPECT_EQ(text.as_array(), nullptr);
  EXPECT_EQ(text.as_object(), nullptr);
  EXPECT_EQ(text.find("x"), nullptr);

  const Value flag(false);
  ASSERT_NE(flag.as_bool(), nullptr);
  EXPECT_FALSE(*flag.as_bool());
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value(nullptr).is_null());
}

TEST(Value, IntegersKeepTheirSignAndFloatsStayFloats) {
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(-5).as_number()->kind(), Number::Kind::kSigned);
  EXPECT_EQ(Value(5).as_number()->kind(), Number::Kind::kUnsigned);
  EXPECT_NE(Value(5), Value(5.0));
  const Value largest(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(largest.as_number()->unsigned_value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Value(-1).as_number()->to_f64(), -1.0);
}

TEST(Value, SettingAKeyTwiceKeepsItsPlaceAndTheLastValue) {
  Value object;
  object.set("b", 1);
  object.set("a", 2);
  object.set("b", 3);
  ASSERT_NE(object.as_object(), nullptr);
  const Value::Object& members = *object.as_object();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[0].second, Value(3));
  EXPECT_EQ(members[1].first, "a");
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_EQ(*object.find("a"), Value(2));
  EXPECT_EQ(object.find("c"), nullptr);

  Value text("not an object");
  text.set("a", 1);
  EXPECT_EQ(text, Value("not an object"));
}

TEST(Value, DescribesItselfAsTheReaderMessagesDo) {
  struct Case {
    Value value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Value(), "null"},
      {Value(true), "boolean `true`"},
      {Value(300), "integer `300`"},
      {Value(-1), "integer `-1`"},
      {Value(1.5), "floating point `1.5`"},
      {Value(100.0), "floating point `100`"},
      {Value("a\"b\\c\nd\te\r\x01\x7f"), R"(string "a\"b\\c\nd\te\r\u{1}\u{7f}")"},
      {Value("\xC2\x85 \xC2\x9F \xC2\xA0"), "string \"\\u{85} \\u{9f} \xC2\xA0\""},
      {Value(Value::Array{}), "sequence"},
      {Value(Value::Object{}), "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.value.describe(), c.expected);
  }
}

}  // namespace
}  // namespace zuv::json
