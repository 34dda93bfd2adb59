/*
 * Tests the writer and reader for SystemScan against one fixed sample whose compact text is
 * kSampleJson. The writer must reproduce that text byte for byte. The reader must accept both that
 * object and a 33-element array form, and give back a scan equal to sample_scan(). Helpers derive
 * variants of the sample: sample_elements gives the array body, and with_member swaps one member's
 * value so a single field can be pushed out of range or given the wrong type. Refusals compare the
 * reader's whole message, line and column included, so any change in wording or position counting
 * fails here.
 */
#include "inspect/system_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sample_scan.h"

namespace zuv::inspect {
namespace {

using test::sample_scan;

// Written form of sample_scan(): no spaces, keys in field order, whole floats keep a fraction as
// 0.0 shows, and the quotes inside gpu_model are escaped.
const char* const kSampleJson =
    R"({"cpu_governor":"high-performance","cpu_cores":16,"swappiness":50,"dirty_ratio":5,)"
    R"("dirty_background_ratio":10,"disk_scheduler":"Samsung SSD 980 PRO 1TB",)"
    R"("audio_server":"wasapi","hugepages":"madvise","numa_balancing":"0",)"
    R"("mem_total_mb":32691,"mem_available_mb":20480,"load_avg":"7 7 7",)"
    R"("nvme_queue_depth":"32","irqbalance_active":false,"on_battery":true,)"
    R"("cpu_min_freq_mhz":3400,"cpu_max_freq_mhz":4201,)"
    R"("cpu_model":"AMD Ryzen 7 5800X 8-Core Processor",)"
    R"("gpu_model":"NVIDIA GeForce RTX 3070 \"Ti\"","distro_id":"windows",)"
    R"("distro_version":"Microsoft Windows 11 Pro","kernel_version":"10.0.22631.0",)"
    R"("cpu_temp_celsius":45.1,"visual_effects":"performance",)"
    R"("network_throttling":"unlimited","gpu_hw_scheduling":"on","menu_show_delay":400,)"
    R"("hpet_disabled":true,"gamedvr_enabled":false,"sysmain_running":true,)"
    R"("telemetry_level":255,"boot_time_seconds":0.0,"slowest_boot_service":"n/a"})";

// The sample's 33 values as the elements of the array form, without brackets.
std::string sample_elements() {
  // Values follow the member order of kSampleJson, because the array form is matched to fields by
  // position.
  return R"("high-performance",16,50,5,10,"Samsung SSD 980 PRO 1TB","wasapi","madvise","0",)"
         R"(32691,20480,"7 7 7","32",false,true,3400,4201,"AMD Ryzen 7 5800X 8-Core Processor",)"
         R"("NVIDIA GeForce RTX 3070 \"Ti\"","windows","Microsoft Windows 11 Pro",)"
         R"("10.0.22631.0",45.1,"performance","unlimited","on",400,true,false,true,255,0.0,"n/a")";
}

// The sample's object text with the member `key` given `value` instead.
std::string with_member(const std::string& key, const std::string& value) {
  std::string text = kSampleJson;
  const std::string marker = "\"" + key + "\":";
  // start is the first byte of the value, just past the colon.
  const std::size_t start = text.find(marker) + marker.size();
  std::size_t end = start;
  // A quoted value ends at the first quote with no backslash before it, so the escaped quotes in
  // gpu_model are stepped over; the increment then takes in the closing quote.
  if (text[end] == '"') {
    end = text.find('"', end + 1);
    while (text[end - 1] == '\\') end = text.find('"', end + 1);
    ++end;
  } else {
    // A number or boolean ends at the next comma, or at the closing brace for the last member;
    // with_member("cpu_cores", "18") turns "cpu_cores":16 into "cpu_cores":18.
    end = text.find_first_of(",}", end);
  }
  return text.replace(start, end - start, value);
}

TEST(SystemScanWriter, WritesOneCompactObjectInFieldOrder) {
  EXPECT_EQ(write_system_scan(sample_scan()), kSampleJson);
}

// NaN and infinity have no JSON number form. The trailing comma in each search shows that null
// stands as the whole value, with the next member following.
TEST(SystemScanWriter, WritesNonFiniteFloatsAsNull) {
  SystemScan scan = sample_scan();
  scan.cpu_temp_celsius = std::numeric_limits<float>::quiet_NaN();
  scan.boot_time_seconds = std::numeric_limits<float>::infinity();
  const std::string text = write_system_scan(scan);
  EXPECT_NE(text.find(R"("cpu_temp_celsius":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("boot_time_seconds":null,)"), std::string::npos);
}

TEST(SystemScanReader, ReadsWhatTheWriterWrote) {
  const SystemScan scan = sample_scan();
  EXPECT_EQ(parse_scan_json(write_system_scan(scan)), scan);
  // The array form must read back to the same scan as the object form.
  EXPECT_EQ(parse_scan_json("[" + sample_elements() + "]"), scan);
  // Any order, white space around, and unknown keys with deep values skipped.
  std::string reordered = kSampleJson;
  // Dropping the opening brace lets a new one be put in front with extra members, while the rest
  // of the sample still closes the object.
  reordered.erase(0, 1);
  // 300 levels is deeper than the 127 the reader builds, so this passes only because unknown
  // values are skipped rather than built.
  reordered = "\n {\"extra\":" + std::string(300, '[') + std::string(300, ']') +
              R"(,"z":{"a":null},)" + reordered + " \n";
  EXPECT_EQ(parse_scan_json(reordered), scan);
  // A float field takes an integer; the largest 64-bit values fit.
  auto parsed = parse_scan_json(with_member("cpu_cores", "18446744073709551615"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->cpu_cores, UINT64_MAX);
  // An integer written for a float field; 45 reads as exactly 45.0.
  parsed = parse_scan_json(with_member("cpu_temp_celsius", "45"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->cpu_temp_celsius, 45.0F);
}

// name labels the case in the trace, text is the input, and message is the exact error expected.
struct Refused {
  const char* name;
  std::string text;
  std::string message;
};

TEST(SystemScanReader, RefusesWithTheReadersMessages) {
  const std::string elements = sample_elements();
  // Cutting at the last comma drops the final element, "n/a", leaving 32.
  const std::string thirty_two = elements.substr(0, elements.rfind(','));
  // Columns mark the last byte read when the fault is found. For 32 elements that is the closing
  // bracket at thirty_two.size() + 2: column 1 is "[", and the elements fill columns 2 to size +
  // 1. For the duplicate key it is the closing quote of the second "cpu_cores", column 26. For
  // swappiness 300 it is the last digit, column 17. A missing field is reported at the closing
  // brace, and an empty object names the first field in order.
  const std::vector<Refused> cases = {
      {"a string", R"("scan")",
       R"(invalid type: string "scan", expected struct SystemScan at line 1 column 6)"},
      {"a number", "  42",
       "invalid type: integer `42`, expected struct SystemScan at line 1 column 4"},
      {"null", "null", "invalid type: null, expected struct SystemScan at line 1 column 4"},
      {"32 elements", "[" + thirty_two + "]",
       "invalid length 32, expected struct SystemScan with 33 elements at line 1 column " +
           std::to_string(thirty_two.size() + 2)},
      {"34 elements", "[" + elements + ",1]",
       "trailing characters at line 1 column " + std::to_string(elements.size() + 3)},
      {"trailing comma", "[" + elements + ",]",
       "trailing comma at line 1 column " + std::to_string(elements.size() + 3)},
      {"missing boot_time_seconds",
       with_member("boot_time_seconds", "0")
           .replace(std::string(kSampleJson).find(R"(,"boot_time_seconds")"),
                    std::string(R"(,"boot_time_seconds":0)").size(), ""),
       "missing field `boot_time_seconds` at line 1 column " +
           std::to_string(std::string(kSampleJson).size() -
                          std::string(R"(,"boot_time_seconds":0.0)").size())},
      {"cpu_cores twice", R"({"cpu_cores":1,"cpu_cores":2})",
       "duplicate field `cpu_cores` at line 1 column 26"},
      {"cpu_cores twice on the second line", "{\"cpu_cores\":1,\n  \"cpu_cores\":2}",
       "duplicate field `cpu_cores` at line 2 column 13"},
      {"swappiness 300", R"({"swappiness":300})",
       "invalid value: integer `300`, expected u8 at line 1 column 17"},
      {"negative cores", R"({"cpu_cores":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {"fractional delay", R"({"menu_show_delay":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
      {"null text", R"({"cpu_governor":null})",
       "invalid type: null, expected a string at line 1 column 20"},
      {"boolean as text", R"({"on_battery":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 20)"},
      {"text after the object", std::string(kSampleJson) + " x",
       "trailing characters at line 1 column " +
           std::to_string(std::string(kSampleJson).size() + 2)},
      {"empty object", "{}", "missing field `cpu_governor` at line 1 column 2"},
  };
  // ASSERT_FALSE returns from the whole test, so a case the reader accepts stops the cases after
  // it from running.
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_scan_json(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(SystemScanReader, EveryFieldIsRequired) {
  const std::vector<std::string> keys = {
      "cpu_governor",           "cpu_cores",         "swappiness",       "dirty_ratio",
      "dirty_background_ratio", "disk_scheduler",    "audio_server",     "hugepages",
      "numa_balancing",         "mem_total_mb",      "mem_available_mb", "load_avg",
      "nvme_queue_depth",       "irqbalance_active", "on_battery",       "cpu_min_freq_mhz",
      "cpu_max_freq_mhz",       "cpu_model",         "gpu_model",        "distro_id",
      "distro_version",         "kernel_version",    "cpu_temp_celsius", "visual_effects",
      "network_throttling",     "gpu_hw_scheduling", "menu_show_delay",  "hpet_disabled",
      "gamedvr_enabled",        "sysmain_running",   "telemetry_level",  "boot_time_seconds",
      "slowest_boot_service"};
  // Keeps the list in step with the 33 fields of the sample.
  ASSERT_EQ(keys.size(), 33U);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    // Renaming the key makes it unknown, so the field counts as absent.
    std::string text = kSampleJson;
    const std::size_t at = text.find("\"" + key + "\":");
    ASSERT_NE(at, std::string::npos);
    // Putting x after the opening quote turns, say, "swappiness" into "xswappiness". The reader
    // skips that key as unknown, so only the named field is absent. The column differs per key, so
    // only the start of the message is compared.
    text.insert(at + 1, "x");
    auto parsed = parse_scan_json(text);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with("missing field `" + key + "` at line 1 column "))
        << parsed.error();
  }
}

TEST(SystemScanReader, DeserializeLeavesTheRestOfTheText) {
  const std::string text = "[" + sample_elements() + "] tail";
  json::Reader reader(text);
  // deserialize_system_scan reads one value and stops after it.
  auto scan = deserialize_system_scan(reader);
  ASSERT_TRUE(scan);
  EXPECT_EQ(*scan, sample_scan());
  // finish() fails because " tail" is still unread.
  EXPECT_FALSE(reader.finish());
}

}  // namespace
}  // namespace zuv::inspect
