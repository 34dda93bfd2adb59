/*
 * Tests the record layer of the JSON library: reading records from text through json::read,
 * reading them from a parsed Value through json::from_value, and writing them with write_compact
 * and write_pretty. The records come from sample_records.h, plus a tagged-union Block whose Codec
 * specialization reads each element whole as a Value and then dispatches on its "type" key. The
 * largest test pairs each bad input with its exact error text; text reads give the line and column
 * of the offending token, and Value reads give no position. Later tests cover array-form records,
 * skipped unknown keys, optional and defaulted fields, enumerations, pretty output and bit-exact
 * float round trips.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"
#include "sample_records.h"

namespace zuv::json_test {

// A tagged union, the way a module reads one: as a Value first, then by its tag.
struct TextBlock {
  std::string text;
};
struct ImageBlock {
  // A u32, so a negative width is refused as out of range, as the table's last case expects.
  std::uint32_t width = 0;
};
using Block = std::variant<TextBlock, ImageBlock>;

// Record description for TextBlock, selected by its Tag<TextBlock> parameter; "text" is the only
// key it reads or writes.
constexpr auto json_record(json::Tag<TextBlock>) {
  return json::record<TextBlock>("TextBlock", json::field("text", &TextBlock::text));
}

constexpr auto json_record(json::Tag<ImageBlock>) {
  return json::record<ImageBlock>("ImageBlock", json::field("width", &ImageBlock::width));
}

}  // namespace zuv::json_test

// Codec for Block, used for each element of Message::content. Each element is read as a whole
// Value first, so the tag may sit anywhere in the object; the second block in
// CustomCodecsReadTaggedUnions puts "type" after "width".
template <>
struct zuv::json::Codec<zuv::json_test::Block> {
  using Block = zuv::json_test::Block;
  // Reads the element fully before looking at its tag. Faults found afterwards are reported where
  // the reader stands after the value: for {"content":[{"type":"video"}]} that is column 28, the
  // block's closing brace.
  static Step read(Reader& reader, Block& out) {
    auto value = reader.read_value();
    // A parse fault is passed up unchanged, with the reader's own message and position.
    if (!value) return tl::unexpected(value.error());
    return read(*value, out);
  }
  // Dispatches on the "type" string, matched exactly; "text" and "image" are the only accepted
  // tags.
  static Step read(const Value& value, Block& out) {
    const Value* tag = value.find("type");
    // A missing key and a value that as_string does not return both leave name null and give the
    // same fault.
    const std::string* name = tag == nullptr ? nullptr : tag->as_string();
    if (name == nullptr) return fault("block without type");
    if (*name == "text") return read_as<json_test::TextBlock>(value, out);
    if (*name == "image") return read_as<json_test::ImageBlock>(value, out);
    return fault("unknown block type `" + *name + "`");
  }
  // Writes the active alternative as its plain record and adds no "type" key, so
  // {"type":"text","text":"hi"} is written as {"text":"hi"}.
  static void write(Writer& writer, const Block& block) {
    std::visit([&](const auto& item) { write_nested(writer, item); }, block);
  }

 private:
  template <typename T>
  static Step read_as(const Value& value, Block& out) {
    // Reads into a fresh item and assigns only on success, so a failed read leaves out as it was.
    T item{};
    // "type" is not a field of either record, so read_nested passes over it as an unknown key.
    if (auto step = read_nested(value, item); !step) return step;
    out = std::move(item);
    return {};
  }
};

namespace zuv::json_test {
namespace {

// A list of Blocks, so reading content calls the Block codec once per element.
struct Message {
  std::vector<Block> content;
};

constexpr auto json_record(json::Tag<Message>) {
  return json::record<Message>("Message", json::field("content", &Message::content));
}

// Runs the text reader and reduces the result to "ok" or the error text, so each case compares a
// single string.
template <typename T>
std::string read_outcome(std::string_view text) {
  const auto result = json::read<T>(text);
  return result ? "ok" : result.error();
}

// Parses to a Value first, then converts it. Conversion faults carry no line or column. A parse
// failure is prefixed "not JSON: " so it cannot pass for a conversion fault.
template <typename T>
std::string from_value_outcome(std::string_view text) {
  const auto value = json::parse_value(text);
  if (!value) return "not JSON: " + value.error();
  const auto result = json::from_value<T>(*value);
  return result ? "ok" : result.error();
}

// One table row: the reader to call, the input and the exact expected message. The reader is a
// plain function pointer, so both helpers and every record type fit in one vector.
struct FaultCase {
  std::string (*outcome)(std::string_view);
  std::string text;
  std::string expected;
};

TEST(RecordRead, FaultsGiveTheExactMessageAndPosition) {
  // Columns are 1-based and point at the last character of the offending token. In
  // {"swappiness":300} the value spans columns 15 to 17, so 17 is reported; {} points at its
  // closing brace, and empty input gives column 0. A number with a fraction or an exponent, and
  // -0, counts as floating point even when integral, and an integer past the 64-bit range falls
  // back to floating point. Duplicate keys are compared after unescaping and case-sensitively.
  // Unknown keys may hold out-of-range numbers or lone surrogates. from_value words some faults
  // differently.
  const std::vector<FaultCase> cases = {
      {&read_outcome<SystemScan>, R"({})", R"(missing field `cpu_governor` at line 1 column 2)"},
      {&read_outcome<SystemScan>, R"({"swappiness":300})",
       R"(invalid value: integer `300`, expected u8 at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"swappiness":-1})",
       R"(invalid value: integer `-1`, expected u8 at line 1 column 16)"},
      {&read_outcome<SystemScan>, R"({"swappiness":1.5})",
       R"(invalid type: floating point `1.5`, expected u8 at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"swappiness":1e2})",
       R"(invalid type: floating point `100`, expected u8 at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"swappiness":-0})",
       R"(invalid type: floating point `-0`, expected u8 at line 1 column 16)"},
      {&read_outcome<SystemScan>, R"({"swappiness":256})",
       R"(invalid value: integer `256`, expected u8 at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"cpu_cores":18446744073709551616})",
       R"(invalid type: floating point `18446744073709552000`, expected u64 at line 1 column 33)"},
      {&read_outcome<SystemScan>, R"({"cpu_cores":-9223372036854775809})",
       R"(invalid type: floating point `-9223372036854776000`, expected u64 at line 1 column 33)"},
      {&read_outcome<SystemScan>, R"({"cpu_min_freq_mhz":4294967296})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 30)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":null})",
       R"(invalid type: null, expected a string at line 1 column 20)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":[1]})",
       R"(invalid type: sequence, expected a string at line 1 column 16)"},
      {&read_outcome<SystemScan>, "{\"cpu_governor\": \n [1]}",
       R"(invalid type: sequence, expected a string at line 2 column 1)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":{}})",
       R"(invalid type: map, expected a string at line 1 column 16)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":5})",
       R"(invalid type: integer `5`, expected a string at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"on_battery":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 20)"},
      {&read_outcome<SystemScan>, R"({"on_battery":null})",
       R"(invalid type: null, expected a boolean at line 1 column 18)"},
      {&read_outcome<SystemScan>, R"({"cpu_temp_celsius":"1"})",
       R"(invalid type: string "1", expected f32 at line 1 column 23)"},
      {&read_outcome<SystemScan>, R"({"cpu_temp_celsius":1e39})",
       R"(invalid value: floating point `1000000000000000000000000000000000000000`, expected f32 at line 1 column 24)"},
      {&read_outcome<SystemScan>, R"({"boot_time_seconds":-3.5e38})",
       R"(invalid value: floating point `-350000000000000000000000000000000000000`, expected f32 at line 1 column 28)"},
      {&read_outcome<SystemScan>,
       R"({"on_battery":"tab\t nul\u0000 esc\u001b quote\" slash\\ del\u007f c1\u0085 e\u00e9 nl\n cr\r"})",
       R"(invalid type: string "tab\t nul\0 esc\u{1b} quote\" slash\\ del\u{7f} c1\u{85} eé nl\n cr\r", expected a boolean at line 1 column 94)"},
      {&read_outcome<SystemScan>, R"("str")",
       R"(invalid type: string "str", expected struct SystemScan at line 1 column 5)"},
      {&read_outcome<SystemScan>, R"(5)",
       R"(invalid type: integer `5`, expected struct SystemScan at line 1 column 1)"},
      {&read_outcome<SystemScan>, R"(true)",
       R"(invalid type: boolean `true`, expected struct SystemScan at line 1 column 4)"},
      {&read_outcome<SystemScan>, R"(null)",
       R"(invalid type: null, expected struct SystemScan at line 1 column 4)"},
      {&read_outcome<SystemScan>, R"()", R"(EOF while parsing a value at line 1 column 0)"},
      {&read_outcome<SystemScan>, R"({"cpu_cores":1,"cpu_cores":2})",
       R"(duplicate field `cpu_cores` at line 1 column 26)"},
      {&read_outcome<SystemScan>, R"({"cpu\u005fcores":1,"cpu_cores":2})",
       R"(duplicate field `cpu_cores` at line 1 column 31)"},
      {&read_outcome<SystemScan>, R"({"cpu_cores":1,"CPU_CORES":2,"cpu_cores":3})",
       R"(duplicate field `cpu_cores` at line 1 column 40)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":"x" "cpu_cores":1})",
       R"(expected `,` or `}` at line 1 column 21)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":"x",})",
       R"(trailing comma at line 1 column 21)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor" 1})", R"(expected `:` at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"extra":[1,]})", R"(expected value at line 1 column 13)"},
      {&read_outcome<SystemScan>, R"({"extra":{"a":1,}})",
       R"(key must be a string at line 1 column 17)"},
      {&read_outcome<SystemScan>, R"({"extra":1e400,"swappiness":300})",
       R"(invalid value: integer `300`, expected u8 at line 1 column 31)"},
      {&read_outcome<SystemScan>, R"({"extra":"\ud800","swappiness":300})",
       R"(invalid value: integer `300`, expected u8 at line 1 column 34)"},
      {&read_outcome<SystemScan>, R"({"extra":[1 2]})",
       R"(expected `,` or `]` at line 1 column 13)"},
      {&read_outcome<SystemScan>, R"({"swappiness":1e400})",
       R"(number out of range at line 1 column 19)"},
      {&read_outcome<SystemScan>, R"({"cpu_governor":"\ud800"})",
       R"(unexpected end of hex escape at line 1 column 24)"},
      {&read_outcome<Note>, R"({"title":"t","pinned":"yes"})",
       R"(invalid type: string "yes", expected a boolean at line 1 column 27)"},
      {&read_outcome<Note>, R"({"title":"t","body":5})",
       R"(invalid type: integer `5`, expected a string at line 1 column 21)"},
      {&read_outcome<Note>, R"(["t"])",
       R"(invalid length 1, expected struct Note with 4 elements at line 1 column 5)"},
      {&read_outcome<Note>, R"({"body":"b"})", R"(missing field `title` at line 1 column 12)"},
      {&read_outcome<One>, R"([])",
       R"(invalid length 0, expected struct One with 1 element at line 1 column 2)"},
      {&read_outcome<One>, R"([1,2])", R"(trailing characters at line 1 column 4)"},
      {&read_outcome<One>, R"({"level":1,"level":2})",
       R"(duplicate field `level` at line 1 column 18)"},
      {&read_outcome<Applied>, R"([1,"g"])",
       R"(invalid length 2, expected struct Applied with 6 elements at line 1 column 7)"},
      {&read_outcome<Applied>, R"([1,"g",5,"v",3,true,null])",
       R"(trailing characters at line 1 column 21)"},
      {&read_outcome<Applied>, R"([1,"g",5,"v",3,true,])", R"(trailing comma at line 1 column 21)"},
      {&read_outcome<Applied>, R"([1,"g",5,"v",3,true x])",
       R"(trailing characters at line 1 column 21)"},
      {&read_outcome<Applied>, R"([1,"g",5,"v",3,true)",
       R"(EOF while parsing a list at line 1 column 19)"},
      {&read_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":"applied","rollback_filename":"r"}]})",
       R"(unknown variant `applied`, expected one of `Planned`, `Applied`, `RolledBack` at line 1 column 42)"},
      {&read_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":{"Applied":1},"rollback_filename":"r"}]})",
       R"(invalid type: integer `1`, expected unit at line 1 column 45)"},
      {&read_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":{"Applied":null,"Planned":null},"rollback_filename":"r"}]})",
       R"(expected value at line 1 column 48)"},
      {&read_outcome<Journal>, R"({"transactions":[{"ts":1,"state":5,"rollback_filename":"r"}]})",
       R"(expected value at line 1 column 34)"},
      {&read_outcome<Journal>, R"({"transactions":[{"ts":1,"state":"Planned"}]})",
       R"(missing field `rollback_filename` at line 1 column 43)"},
      {&read_outcome<Journal>, R"({"transactions":{}})",
       R"(invalid type: map, expected a sequence at line 1 column 16)"},
      {&read_outcome<Journal>, R"({"transactions":[5]})",
       R"(invalid type: integer `5`, expected struct Transaction at line 1 column 18)"},
      {&read_outcome<Cache>, R"({"version":"1","hit_count":2,"pinned_params":{"a":1}})",
       R"(invalid type: integer `1`, expected a string at line 1 column 51)"},
      {&read_outcome<Cache>, R"({"version":"1","hit_count":2,"pinned_params":[]})",
       R"(invalid type: sequence, expected a map at line 1 column 45)"},
      {&read_outcome<Cache>, R"(["1"])",
       R"(invalid length 1, expected struct Cache with 3 elements at line 1 column 5)"},
      {&read_outcome<Signed>, R"({"small":128})",
       R"(invalid value: integer `128`, expected i8 at line 1 column 12)"},
      {&read_outcome<Signed>, R"({"small":-129})",
       R"(invalid value: integer `-129`, expected i8 at line 1 column 13)"},
      {&read_outcome<Signed>, R"({"medium":2147483648})",
       R"(invalid value: integer `2147483648`, expected i32 at line 1 column 20)"},
      {&read_outcome<Signed>, R"({"medium":-2147483649})",
       R"(invalid value: integer `-2147483649`, expected i32 at line 1 column 21)"},
      {&read_outcome<Signed>, R"({"large":9223372036854775808})",
       R"(invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28)"},
      {&read_outcome<Signed>, R"({"large":1.0})",
       R"(invalid type: floating point `1`, expected i64 at line 1 column 12)"},
      {&read_outcome<Signed>, R"({"ratio":"1"})",
       R"(invalid type: string "1", expected f64 at line 1 column 12)"},
      {&from_value_outcome<SystemScan>, R"({"swappiness":300})",
       R"(invalid value: integer `300`, expected u8)"},
      {&from_value_outcome<SystemScan>, R"({})", R"(missing field `cpu_governor`)"},
      {&from_value_outcome<SystemScan>, R"("str")",
       R"(invalid type: string "str", expected struct SystemScan)"},
      {&from_value_outcome<SystemScan>, R"([1])",
       R"(invalid type: integer `1`, expected a string)"},
      {&from_value_outcome<One>, R"([1,2])",
       R"(invalid length 2, expected fewer elements in array)"},
      {&from_value_outcome<One>, R"([])",
       R"(invalid length 0, expected struct One with 1 element)"},
      {&from_value_outcome<Note>, R"({"title":"t","title":"u"})", R"(duplicate field `title`)"},
      {&from_value_outcome<Note>, R"({"title":"t","pinned":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {&from_value_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":{"Applied":1},"rollback_filename":"r"}]})",
       R"(invalid type: integer `1`, expected unit)"},
      {&from_value_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":{"Applied":null,"Planned":null},"rollback_filename":"r"}]})",
       R"(invalid value: map, expected map with a single key)"},
      {&from_value_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":5,"rollback_filename":"r"}]})",
       R"(invalid type: integer `5`, expected string or map)"},
      {&from_value_outcome<Journal>,
       R"({"transactions":[{"ts":1,"state":"Bad","rollback_filename":"r"}]})",
       R"(unknown variant `Bad`, expected one of `Planned`, `Applied`, `RolledBack`)"},
      {&from_value_outcome<Cache>, R"({"version":"1","hit_count":2,"pinned_params":{"a":1}})",
       R"(invalid type: integer `1`, expected a string)"},
      {&from_value_outcome<Signed>, R"({"small":128})",
       R"(invalid value: integer `128`, expected i8)"},
      {&from_value_outcome<SystemScan>, R"({"cpu_cores":-1})",
       R"(invalid value: integer `-1`, expected u64)"},
      {&from_value_outcome<SystemScan>, R"({"cpu_cores":2.5})",
       R"(invalid type: floating point `2.5`, expected u64)"},
      {&read_outcome<SystemScan>, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {&read_outcome<Message>, R"({"content":[{"type":"video"}]})",
       "unknown block type `video` at line 1 column 28"},
      {&read_outcome<Message>, R"({"content":[{"type":"image","width":-3}]})",
       "invalid value: integer `-3`, expected u32 at line 1 column 39"},
  };
  // Every row runs even after a failure, and SCOPED_TRACE attaches the input so the failing row
  // can be found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.outcome(c.text), c.expected);
  }
}

// Removes the closing bracket of the 33-element sample so each case can append its own ending.
std::string scan_array_without_end() {
  std::string text(kScanArray);
  text.pop_back();
  return text;
}

// Cutting at the last comma drops the final element, which leaves 32 values and a ] whose column
// equals the text length.
TEST(RecordRead, ArrayOfTheWrongLengthFailsAtItsEnd) {
  std::string short_array = scan_array_without_end();
  short_array.resize(short_array.rfind(','));
  short_array += "]";
  const std::string base = scan_array_without_end();
  struct Case {
    std::string text;
    std::string expected;
  };
  // Columns are counted from base. In base + ",\"extra\"]" the comma is at base.size()+1, and the
  // fault is reported at base.size()+2, the quote opening a 34th element. A comma at the very end
  // of the input is reported as trailing characters at the comma, not as end of input.
  const std::vector<Case> cases = {
      {short_array,
       "invalid length 32, expected struct SystemScan with 33 elements at line 1 column " +
           std::to_string(short_array.size())},
      {base + R"(,"extra"])",
       "trailing characters at line 1 column " + std::to_string(base.size() + 2)},
      {base + ",]", "trailing comma at line 1 column " + std::to_string(base.size() + 2)},
      {base + ", \n  ]", "trailing comma at line 2 column 3"},
      {base + " \"x\"]", "trailing characters at line 1 column " + std::to_string(base.size() + 2)},
      {base + ",", "trailing characters at line 1 column " + std::to_string(base.size() + 1)},
      {base, "EOF while parsing a list at line 1 column " + std::to_string(base.size())},
  };
  for (const auto& c : cases) {
    // Only the last 12 characters go into the trace, which is enough to tell the endings apart.
    SCOPED_TRACE(c.text.substr(c.text.size() - 12));
    EXPECT_EQ(read_outcome<SystemScan>(c.text), c.expected);
  }
}

TEST(RecordRead, ObjectFaultsFoundAtTheClosingBraceOrAfterTheValue) {
  std::string missing(kScanObject);
  const std::string boot = R"("boot_time_seconds":0.0,)";
  // Removing one field leaves a well-formed object. The missing key can only be noticed when the
  // closing brace is read, at column missing.size().
  missing.erase(missing.find(boot), boot.size());
  EXPECT_EQ(read_outcome<SystemScan>(missing),
            "missing field `boot_time_seconds` at line 1 column " + std::to_string(missing.size()));
  // The appended text is one space and an x, so the x sits at column size+2.
  EXPECT_EQ(read_outcome<SystemScan>(std::string(kScanObject) + " x"),
            "trailing characters at line 1 column " + std::to_string(kScanObject.size() + 2));
  // Trailing whitespace, including a newline, is accepted after the value.
  EXPECT_EQ(read_outcome<SystemScan>(std::string(kScanObject) + "\n\t\r "), "ok");
}

TEST(RecordRead, BothFormsGiveTheSameRecord) {
  const auto from_object = json::read<SystemScan>(kScanObject);
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->cpu_governor, "balanced");
  EXPECT_EQ(from_object->mem_total_mb, 16234u);
  EXPECT_EQ(from_object->cpu_temp_celsius, 45.5f);
  EXPECT_TRUE(from_object->on_battery);
  EXPECT_EQ(from_object->slowest_boot_service, "n/a");
  // write_compact writes fields in their declared order, which gives exactly kScanObject.
  EXPECT_EQ(json::write_compact(*from_object), kScanObject);

  // The array form must produce the same record.
  const auto from_array = json::read<SystemScan>(kScanArray);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(json::write_compact(*from_array), kScanObject);

  // Keys in reverse order, spread over lines, escaped, among keys nobody knows.
  auto value = json::parse_value(kScanObject);
  ASSERT_TRUE(value);
  // Copies the keys in reverse order; inserting at begin()+3 makes the unknown key the fourth one.
  json::Value::Object reversed(value->as_object()->rbegin(), value->as_object()->rend());
  reversed.insert(reversed.begin() + 3, {"unknown", json::Value(json::Value::Array{1, "x"})});
  std::string shuffled = json::write_pretty(json::Value(reversed));
  // 11 is the length of "cpu_cores" with its quotes. The escaped spelling must still be matched as
  // cpu_cores.
  shuffled.replace(shuffled.find("\"cpu_cores\""), 11, R"("cpu\u005fcores")");
  const auto from_shuffled = json::read<SystemScan>(shuffled);
  ASSERT_TRUE(from_shuffled) << from_shuffled.error();
  EXPECT_EQ(json::write_compact(*from_shuffled), kScanObject);

  // from_value also accepts the array form.
  const auto through_value = json::from_value<SystemScan>(*json::parse_value(kScanArray));
  ASSERT_TRUE(through_value) << through_value.error();
  EXPECT_EQ(json::write_compact(*through_value), kScanObject);
}

TEST(RecordRead, UnknownValuesAreSkippedAtAnyDepth) {
  // 10000 nested empty arrays.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  std::string text(kScanObject);
  text.insert(1, R"("extra":)" + deep + R"(,"big":1e400,"lone":"\udc00",)");
  // An unknown key holding 10000 levels of nesting is skipped. So are an out-of-range number and a
  // lone low surrogate.
  EXPECT_EQ(read_outcome<SystemScan>(text), "ok");
  // The same value is refused when it has to be built.
  EXPECT_EQ(read_outcome<json::Value>(deep), "recursion limit exceeded at line 1 column 128");
  // A skipped value must still be well-formed.
  text = std::string(kScanObject);
  // Dropping the first [ leaves one ] too many. '{' is column 1, "extra": fills columns 2 to 9,
  // and 9999 [ and 9999 ] end at 20007, so the spare ] at 20008 is where `,` or `}` was expected.
  text.insert(1, R"("extra":)" + deep.substr(1) + ",");
  EXPECT_EQ(read_outcome<SystemScan>(text), "expected `,` or `}` at line 1 column 20008");
}

TEST(RecordRead, OptionalAndDefaultedFieldsMayBeAbsent) {
  // Absent optionals read as nullopt, and the defaulted tags reads as empty.
  const auto note = json::read<Note>(R"({"title":"t"})");
  ASSERT_TRUE(note) << note.error();
  EXPECT_EQ(note->body, std::nullopt);
  EXPECT_EQ(note->pinned, std::nullopt);
  EXPECT_TRUE(note->tags.empty());

  const auto full =
      json::read<Note>(R"({"tags":["a","b"],"pinned":false,"body":null,"title":"t"})");
  ASSERT_TRUE(full) << full.error();
  // A present false is kept and is not confused with absence.
  EXPECT_EQ(full->pinned, std::optional<bool>(false));
  // An explicit null reads the same as an absent key.
  EXPECT_EQ(full->body, std::nullopt);
  EXPECT_EQ(full->tags, (std::vector<std::string>{"a", "b"}));

  // In the array form only the defaulted tail may be left off.
  const auto short_note = json::read<Note>(R"(["t","b",true])");
  ASSERT_TRUE(short_note) << short_note.error();
  EXPECT_EQ(short_note->body, std::optional<std::string>("b"));

  // Both forms carry only the three required values. The written record shows the defaulted
  // visual_effects, menu_show_delay and hpet_disabled at their zero values, with keys back in
  // declared order.
  for (const std::string_view text :
       {R"([7,"g",5])", R"({"swappiness":5,"governor":"g","timestamp":7})"}) {
    SCOPED_TRACE(text);
    const auto applied = json::read<Applied>(text);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(json::write_compact(*applied),
              R"({"timestamp":7,"governor":"g","swappiness":5,"visual_effects":"",)"
              R"("menu_show_delay":0,"hpet_disabled":false})");
  }

  // Two of three values; the defaulted pinned_params is left off.
  const auto cache = json::read<Cache>(R"(["1.0",3])");
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_TRUE(cache->pinned_params.empty());
}

TEST(RecordRead, TextObjectKeepsTheLastValueOfAKey) {
  // Inside a free map a repeated key is not a fault, unlike in record fields, and the last value
  // wins, so "b" ends as "3".
  const auto cache = json::read<Cache>(
      R"({"version":"1","hit_count":2,"pinned_params":{"b":"1","a":"2","b":"3"}})");
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(cache->pinned_params, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
}

TEST(RecordRead, EnumerationReadsFromItsNameOrASingleKeyObject) {
  for (const std::string_view text :
       {R"("Applied")", R"({"Applied":null})", R"( { "Applied" : null } )"}) {
    SCOPED_TRACE(text);
    const auto state = json::read<State>(text);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, State::kApplied);
    // The Value path must agree with the text path.
    const auto from_value = json::from_value<State>(*json::parse_value(text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, State::kApplied);
  }
  // Names match case-sensitively; column 9 is the closing quote of the rejected name.
  EXPECT_EQ(read_outcome<State>(R"("applied")"),
            "unknown variant `applied`, expected one of `Planned`, `Applied`, `RolledBack` at line "
            "1 column 9");
  // Writes an enumeration as its name string.
  EXPECT_EQ(json::write_compact(State::kRolledBack), R"("RolledBack")");
}

TEST(RecordRead, CustomCodecsReadTaggedUnions) {
  // The tag may come before or after the other keys of a block.
  const auto message = json::read<Message>(
      R"({"content":[{"type":"text","text":"hi"},{"width":3,"type":"image"}]})");
  ASSERT_TRUE(message) << message.error();
  ASSERT_EQ(message->content.size(), 2u);
  EXPECT_EQ(std::get<TextBlock>(message->content[0]).text, "hi");
  EXPECT_EQ(std::get<ImageBlock>(message->content[1]).width, 3u);
  // Written blocks carry no "type" key.
  EXPECT_EQ(json::write_compact(*message), R"({"content":[{"text":"hi"},{"width":3}]})");
}

TEST(RecordWrite, PrettyTextOfNestedRecords) {
  // Two transactions; the first has no note.
  const Journal journal{{
      {1700000000, State::kApplied, "rollback_1.ps1", std::nullopt},
      {1700000100, State::kRolledBack, "rollback \"2\".ps1", "by hand"},
  }};
  // Pretty output indents two spaces per level, puts a space after each colon, writes an empty
  // note as null and escapes quotes inside strings.
  EXPECT_EQ(json::write_pretty(journal),
            "{\n"
            "  \"transactions\": [\n"
            "    {\n"
            "      \"ts\": 1700000000,\n"
            "      \"state\": \"Applied\",\n"
            "      \"rollback_filename\": \"rollback_1.ps1\",\n"
            "      \"note\": null\n"
            "    },\n"
            "    {\n"
            "      \"ts\": 1700000100,\n"
            "      \"state\": \"RolledBack\",\n"
            "      \"rollback_filename\": \"rollback \\\"2\\\".ps1\",\n"
            "      \"note\": \"by hand\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // Empty containers stay on one line as [] and {}.
  EXPECT_EQ(json::write_pretty(Journal{}), "{\n  \"transactions\": []\n}");
  EXPECT_EQ(json::write_pretty(Cache{"1.0", 0, {}}),
            "{\n  \"version\": \"1.0\",\n  \"hit_count\": 0,\n  \"pinned_params\": {}\n}");
  // Map entries are written in key order, a before b, whatever order the initializer used.
  EXPECT_EQ(json::write_compact(Cache{"1.0", 2, {{"b", "x"}, {"a", "y"}}}),
            R"({"version":"1.0","hit_count":2,"pinned_params":{"a":"y","b":"x"}})");

  // Pretty output must read back to the same record.
  const auto again = json::read<Journal>(json::write_pretty(journal));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(json::write_compact(*again), json::write_compact(journal));
}

TEST(RecordWrite, NonFiniteFloatsAreWrittenAsNull) {
  // A default scan with two non-finite floats.
  SystemScan scan;
  scan.cpu_temp_celsius = std::numeric_limits<float>::infinity();
  scan.boot_time_seconds = std::nanf("");
  // Both are written as null, not as a number.
  const std::string text = json::write_compact(scan);
  EXPECT_NE(text.find(R"("cpu_temp_celsius":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("boot_time_seconds":null,)"), std::string::npos);
}

// A fixed sequence of bit patterns that covers every exponent and sign.
std::vector<std::uint64_t> bit_patterns() {
  std::vector<std::uint64_t> out;
  // A fixed seed, so every run sees the same sequence.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    // A multiply-add step on an unsigned 64-bit value, which wraps modulo 2^64.
    state = state * 6364136223846793005u + 1442695040888963407u;
    out.push_back(state);
  }
  return out;
}

// Every written float and double must read back with the same bits, which fails if the writer
// emits too few digits.
TEST(RecordRoundTrip, FloatsReadBackWithIdenticalBits) {
  // Hand-picked values add tiny, huge and negative-zero cases to the generated ones.
  std::vector<float> floats = {0.1f,   1.0f / 3,      45.7f, 1e-7f,
                               1e-45f, 3.4028235e38f, -0.0f, 16777217.0f};
  std::vector<double> doubles = {0.1, 1.0 / 3, 1e300, 5e-324, 1.7976931348623157e308, -0.0, 1e16};
  for (const std::uint64_t bits : bit_patterns()) {
    // The float takes the high 32 bits, so floats and doubles see different patterns.
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
    const auto d = std::bit_cast<double>(bits);
    // Non-finite values are left out because the writer turns them into null.
    if (std::isfinite(f)) floats.push_back(f);
    if (std::isfinite(d)) doubles.push_back(d);
  }
  // Floats go through compact text and doubles through pretty text, so both writers are covered.
  const auto floats_back = json::read<std::vector<float>>(json::write_compact(floats));
  ASSERT_TRUE(floats_back) << floats_back.error();
  ASSERT_EQ(floats_back->size(), floats.size());
  for (std::size_t i = 0; i < floats.size(); ++i) {
    // Bit patterns are compared, so -0.0 read back as 0.0 counts as a mismatch.
    ASSERT_EQ(std::bit_cast<std::uint32_t>((*floats_back)[i]),
              std::bit_cast<std::uint32_t>(floats[i]))
        << floats[i];
  }
  const auto doubles_back = json::read<std::vector<double>>(json::write_pretty(doubles));
  ASSERT_TRUE(doubles_back) << doubles_back.error();
  ASSERT_EQ(doubles_back->size(), doubles.size());
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>((*doubles_back)[i]),
              std::bit_cast<std::uint64_t>(doubles[i]))
        << doubles[i];
  }

  SystemScan scan;
  scan.cpu_temp_celsius = 0.1f;
  scan.boot_time_seconds = 1.0f / 3;
  const std::string text = json::write_compact(scan);
  // A float is written with its own digits: 0.1f comes out as 0.1, and 1.0f/3 as 0.33333334, not
  // with the longer digits of its double widening.
  EXPECT_NE(text.find(R"("cpu_temp_celsius":0.1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("boot_time_seconds":0.33333334,)"), std::string::npos);
  const auto back = json::read<SystemScan>(text);
  ASSERT_TRUE(back) << back.error();
  // That short form must still read back to the same bits.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back->boot_time_seconds),
            std::bit_cast<std::uint32_t>(scan.boot_time_seconds));
}

}  // namespace
}  // namespace zuv::json_test
