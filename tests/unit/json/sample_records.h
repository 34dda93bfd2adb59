/*
 * Declares the sample records the record tests read and write, each paired with a json_record or
 * json_enum function that names it and lists its fields. The order of the field entries fixes the
 * element order of the array form and the key order write_compact uses, which is why kScanArray
 * and kScanObject agree value for value. A plain field is required unless its member is optional,
 * in which case absent or null reads as empty. field_or_default lets a key be absent, and in an
 * array it lets trailing values be left off.
 */
#pragma once

// Records shaped like the program's own, declared the way its modules declare
// theirs: a 33-field scan, a record with optional values, nested lists with an
// enumeration, a record with a free text-to-text object, one that accepts short
// arrays, signed and double fields, and a one-field record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace zuv::json_test {

// Thirty-three members of string, u8, u32, u64, bool and float types, so range and type faults of
// each width can be tested against one record.
struct SystemScan {
  std::string cpu_governor;
  // A u64; negative or fractional values are refused.
  std::uint64_t cpu_cores = 0;
  // A u8 taking 0 to 255; 256 and -1 are refused as out of range.
  std::uint8_t swappiness = 0;
  std::uint8_t dirty_ratio = 0;
  std::uint8_t dirty_background_ratio = 0;
  std::string disk_scheduler;
  std::string audio_server;
  std::string hugepages;
  std::string numa_balancing;
  std::uint64_t mem_total_mb = 0;
  std::uint64_t mem_available_mb = 0;
  std::string load_avg;
  std::string nvme_queue_depth;
  bool irqbalance_active = false;
  bool on_battery = false;
  std::uint32_t cpu_min_freq_mhz = 0;
  std::uint32_t cpu_max_freq_mhz = 0;
  std::string cpu_model;
  std::string gpu_model;
  std::string distro_id;
  std::string distro_version;
  std::string kernel_version;
  // A float; values past its range, such as 1e39, are refused, and infinity or NaN is written as
  // null.
  float cpu_temp_celsius = 0;
  std::string visual_effects;
  std::string network_throttling;
  std::string gpu_hw_scheduling;
  std::uint32_t menu_show_delay = 0;
  bool hpet_disabled = false;
  bool gamedvr_enabled = false;
  bool sysmain_running = false;
  std::uint32_t telemetry_level = 0;
  float boot_time_seconds = 0;
  std::string slowest_boot_service;
};

// The field order here fixes array positions and output order, and kScanArray and kScanObject
// follow it. cpu_governor, listed first, is the field reported missing for {}.
constexpr auto json_record(json::Tag<SystemScan>) {
  using S = SystemScan;
  using json::field;
  // "SystemScan" is the name that error texts quote after "expected struct", including the
  // array-length message.
  return json::record<S>(
      "SystemScan", field("cpu_governor", &S::cpu_governor), field("cpu_cores", &S::cpu_cores),
      field("swappiness", &S::swappiness), field("dirty_ratio", &S::dirty_ratio),
      field("dirty_background_ratio", &S::dirty_background_ratio),
      field("disk_scheduler", &S::disk_scheduler), field("audio_server", &S::audio_server),
      field("hugepages", &S::hugepages), field("numa_balancing", &S::numa_balancing),
      field("mem_total_mb", &S::mem_total_mb), field("mem_available_mb", &S::mem_available_mb),
      field("load_avg", &S::load_avg), field("nvme_queue_depth", &S::nvme_queue_depth),
      field("irqbalance_active", &S::irqbalance_active), field("on_battery", &S::on_battery),
      field("cpu_min_freq_mhz", &S::cpu_min_freq_mhz),
      field("cpu_max_freq_mhz", &S::cpu_max_freq_mhz), field("cpu_model", &S::cpu_model),
      field("gpu_model", &S::gpu_model), field("distro_id", &S::distro_id),
      field("distro_version", &S::distro_version), field("kernel_version", &S::kernel_version),
      field("cpu_temp_celsius", &S::cpu_temp_celsius), field("visual_effects", &S::visual_effects),
      field("network_throttling", &S::network_throttling),
      field("gpu_hw_scheduling", &S::gpu_hw_scheduling),
      field("menu_show_delay", &S::menu_show_delay), field("hpet_disabled", &S::hpet_disabled),
      field("gamedvr_enabled", &S::gamedvr_enabled), field("sysmain_running", &S::sysmain_running),
      field("telemetry_level", &S::telemetry_level),
      field("boot_time_seconds", &S::boot_time_seconds),
      field("slowest_boot_service", &S::slowest_boot_service));
}

// The sample scan in array form, values in declared order.
inline constexpr std::string_view kScanArray =
    R"(["balanced",8,50,20,10,"Samsung SSD 980","wasapi","madvise","0",16234,8120,)"
    R"("12 12 12","32",false,true,2400,3600,"AMD Ryzen 7","NVIDIA GeForce","windows",)"
    R"("Windows 11 Pro","10.0.22631.0",45.5,"default","default","off",400,true,true,false,)"
    R"(255,0.0,"n/a"])";

// The same scan as the compact writer answers it.
inline constexpr std::string_view kScanObject =
    R"({"cpu_governor":"balanced","cpu_cores":8,"swappiness":50,"dirty_ratio":20,)"
    R"("dirty_background_ratio":10,"disk_scheduler":"Samsung SSD 980","audio_server":"wasapi",)"
    R"("hugepages":"madvise","numa_balancing":"0","mem_total_mb":16234,"mem_available_mb":8120,)"
    R"("load_avg":"12 12 12","nvme_queue_depth":"32","irqbalance_active":false,)"
    R"("on_battery":true,"cpu_min_freq_mhz":2400,"cpu_max_freq_mhz":3600,)"
    R"("cpu_model":"AMD Ryzen 7","gpu_model":"NVIDIA GeForce","distro_id":"windows",)"
    R"("distro_version":"Windows 11 Pro","kernel_version":"10.0.22631.0",)"
    R"("cpu_temp_celsius":45.5,"visual_effects":"default","network_throttling":"default",)"
    R"("gpu_hw_scheduling":"off","menu_show_delay":400,"hpet_disabled":true,)"
    R"("gamedvr_enabled":true,"sysmain_running":false,"telemetry_level":255,)"
    R"("boot_time_seconds":0.0,"slowest_boot_service":"n/a"})";

// Optional values: absent or null is empty; `tags` may also be left off an array.
struct Note {
  // Required: an object without it fails with missing field `title`.
  std::string title;
  // Optional: absent or null gives nullopt, and a value of any other type is a fault.
  std::optional<std::string> body;
  std::optional<bool> pinned;
  // Defaulted: it may be absent from an object or left off the end of an array.
  std::vector<std::string> tags;
};

// Only tags uses field_or_default, so an array must hold at least three values.
constexpr auto json_record(json::Tag<Note>) {
  return json::record<Note>("Note", json::field("title", &Note::title),
                            json::field("body", &Note::body), json::field("pinned", &Note::pinned),
                            json::field_or_default("tags", &Note::tags));
}

enum class State { kPlanned, kApplied, kRolledBack };

// Maps each name to its value in both directions. Reading matches names exactly, and writing emits
// the name string.
constexpr auto json_enum(json::Tag<State>) {
  return json::enumeration<State>({{"Planned", State::kPlanned},
                                   {"Applied", State::kApplied},
                                   {"RolledBack", State::kRolledBack}});
}

struct Transaction {
  std::uint64_t ts = 0;
  // Read from a name or from a single-key object with a null value.
  State state = State::kPlanned;
  // Required, so a transaction without it fails at the transaction's closing brace.
  std::string rollback_filename;
  // Optional; nullopt is written as null.
  std::optional<std::string> note;
};

constexpr auto json_record(json::Tag<Transaction>) {
  using T = Transaction;
  return json::record<T>("Transaction", json::field("ts", &T::ts), json::field("state", &T::state),
                         json::field("rollback_filename", &T::rollback_filename),
                         json::field("note", &T::note));
}

struct Journal {
  // Read as a sequence, so an object here is refused as a map.
  std::vector<Transaction> transactions;
};

constexpr auto json_record(json::Tag<Journal>) {
  return json::record<Journal>("Journal", json::field("transactions", &Journal::transactions));
}

struct Cache {
  std::string version;
  // A u32 with no default marker, so an array must carry it along with version.
  std::uint32_t hit_count = 0;
  // A std::map keeps keys sorted when written and keeps the last value of a repeated key when
  // read.
  std::map<std::string, std::string> pinned_params;
};

// version and hit_count are required, so an array needs at least two values and at most three.
constexpr auto json_record(json::Tag<Cache>) {
  return json::record<Cache>("Cache", json::field("version", &Cache::version),
                             json::field("hit_count", &Cache::hit_count),
                             json::field_or_default("pinned_params", &Cache::pinned_params));
}

// The last three values may be left off the end of an array, or out of an object.
struct Applied {
  // Required, together with governor and swappiness.
  std::uint64_t timestamp = 0;
  std::string governor;
  std::uint8_t swappiness = 0;
  std::string visual_effects;
  std::uint32_t menu_show_delay = 0;
  bool hpet_disabled = false;
};

// The first three fields are required and the last three defaulted, so arrays of three to six
// values are accepted.
constexpr auto json_record(json::Tag<Applied>) {
  using A = Applied;
  return json::record<A>("Applied", json::field("timestamp", &A::timestamp),
                         json::field("governor", &A::governor),
                         json::field("swappiness", &A::swappiness),
                         json::field_or_default("visual_effects", &A::visual_effects),
                         json::field_or_default("menu_show_delay", &A::menu_show_delay),
                         json::field_or_default("hpet_disabled", &A::hpet_disabled));
}

struct Signed {
  // An i8 taking -128 to 127; 128 and -129 are refused.
  std::int8_t small = 0;
  std::int32_t medium = 0;
  // An i64; 9223372036854775808 is refused, and 1.0 is refused as floating point.
  std::int64_t large = 0;
  // A double; a string value is refused.
  double ratio = 0;
};

constexpr auto json_record(json::Tag<Signed>) {
  using S = Signed;
  return json::record<S>("Signed", json::field("small", &S::small),
                         json::field("medium", &S::medium), json::field("large", &S::large),
                         json::field("ratio", &S::ratio));
}

// A single u8 field, used for length faults of one-element arrays: [] is too short and [1,2] too
// long.
struct One {
  std::uint8_t level = 0;
};

constexpr auto json_record(json::Tag<One>) {
  return json::record<One>("One", json::field("level", &One::level));
}

}  // namespace zuv::json_test
