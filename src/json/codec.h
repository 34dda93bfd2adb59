#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/reader.h"
#include "json/texts.h"
#include "json/value.h"
#include "json/writer.h"

namespace zuv::json {

// How values of type T travel as JSON. Every specialisation provides
//   static Step read(Reader& reader, T& out);       // one value from text
//   static Step read(const Value& value, T& out);   // from a parsed value; faults
//                                                   // carry no position
//   static void write(Writer& writer, const T& value);
// `out` starts default-constructed. Faults without position raised by read()
// are placed at the last character consumed. Provided here: std::string, bool,
// the integer types, float, double, std::optional, std::vector,
// std::map<std::string, V> and Value; records and enumerations in record.h.
template <typename T>
struct Codec;

// Whether an absent object key reads as the empty value instead of failing.
template <typename T>
inline constexpr bool kAbsentMeansEmpty = false;
template <typename T>
inline constexpr bool kAbsentMeansEmpty<std::optional<T>> = true;

// "invalid type: {what value holds}, expected {expected}", without position.
[[nodiscard]] tl::unexpected<Fault> wrong_type(const Value& value, std::string_view expected);

// The integer in `number` when it lies within the bounds, else the fault that
// names `expected`: invalid type for a float, invalid value for an integer out of
// range. Without position.
[[nodiscard]] Parsed<std::uint64_t> unsigned_in_range(const Number& number, std::uint64_t max,
                                                      std::string_view expected);
[[nodiscard]] Parsed<std::int64_t> signed_in_range(const Number& number, std::int64_t min,
                                                   std::int64_t max, std::string_view expected);

// "invalid value: {number}, expected {expected}", without position.
[[nodiscard]] tl::unexpected<Fault> invalid_value(const Number& number, std::string_view expected);

// Reads a nested value with its own codec and places what it leaves unplaced.
template <typename T>
[[nodiscard]] Step read_nested(Reader& reader, T& out) {
  return reader.placed(Codec<T>::read(reader, out));
}

template <typename T>
[[nodiscard]] Step read_nested(const Value& value, T& out) {
  return Codec<T>::read(value, out);
}

template <typename T>
void write_nested(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

template <>
struct Codec<std::string> {
  static Step read(Reader& reader, std::string& out) {
    auto text = reader.read_string(texts::kExpectString);
    if (!text) return tl::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
  }
  static Step read(const Value& value, std::string& out) {
    const std::string* text = value.as_string();
    if (text == nullptr) return wrong_type(value, texts::kExpectString);
    out = *text;
    return {};
  }
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
};

template <>
struct Codec<bool> {
  static Step read(Reader& reader, bool& out) {
    const auto flag = reader.read_bool(texts::kExpectBoolean);
    if (!flag) return tl::unexpected(flag.error());
    out = *flag;
    return {};
  }
  static Step read(const Value& value, bool& out) {
    const bool* flag = value.as_bool();
    if (flag == nullptr) return wrong_type(value, texts::kExpectBoolean);
    out = *flag;
    return {};
  }
  static void write(Writer& writer, bool value) { writer.boolean(value); }
};

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <Integer T>
struct Codec<T> {
  static constexpr std::string_view kExpected = [] {
    constexpr bool kSigned = std::signed_integral<T>;
    switch (sizeof(T)) {
      case 1:
        return kSigned ? "i8" : "u8";
      case 2:
        return kSigned ? "i16" : "u16";
      case 4:
        return kSigned ? "i32" : "u32";
      default:
        return kSigned ? "i64" : "u64";
    }
  }();

  static Step read(Reader& reader, T& out) {
    const auto number = reader.read_number(kExpected);
    if (!number) return tl::unexpected(number.error());
    return reader.placed(store(*number, out));
  }
  static Step read(const Value& value, T& out) {
    const Number* number = value.as_number();
    if (number == nullptr) return wrong_type(value, kExpected);
    return store(*number, out);
  }
  static void write(Writer& writer, T value) {
    if constexpr (std::signed_integral<T>) {
      writer.signed_integer(value);
    } else {
      writer.unsigned_integer(value);
    }
  }

 private:
  static Step store(const Number& number, T& out) {
    if constexpr (std::signed_integral<T>) {
      const auto in_range = signed_in_range(number, std::numeric_limits<T>::min(),
                                            std::numeric_limits<T>::max(), kExpected);
      if (!in_range) return tl::unexpected(in_range.error());
      out = static_cast<T>(*in_range);
    } else {
      const auto in_range = unsigned_in_range(number, std::numeric_limits<T>::max(), kExpected);
      if (!in_range) return tl::unexpected(in_range.error());
      out = static_cast<T>(*in_range);
    }
    return {};
  }
};

// Any JSON number reads as a float; integers are converted directly, so a large
// integer rounds once.
template <std::floating_point T>
requires(std::same_as<T, float> || std::same_as<T, double>) struct Codec<T> {
  static constexpr std::string_view kExpected = std::same_as<T, float> ? "f32" : "f64";

  static Step read(Reader& reader, T& out) {
    const auto number = reader.read_number(kExpected);
    if (!number) return tl::unexpected(number.error());
    return reader.placed(store(*number, out));
  }
  static Step read(const Value& value, T& out) {
    const Number* number = value.as_number();
    if (number == nullptr) return wrong_type(value, kExpected);
    return store(*number, out);
  }
  static void write(Writer& writer, T value) {
    if constexpr (std::same_as<T, float>) {
      writer.f32(value);
    } else {
      writer.f64(value);
    }
  }

 private:
  // A number beyond the type's range would read as infinite, which the
  // writers put down as null: the value could not be read back.
  static Step store(const Number& number, T& out) {
    out = convert(number);
    if (!std::isfinite(out)) return invalid_value(number, kExpected);
    return {};
  }
  static T convert(const Number& number) {
    switch (number.kind()) {
      case Number::Kind::kUnsigned:
        return static_cast<T>(number.unsigned_value());
      case Number::Kind::kSigned:
        return static_cast<T>(number.signed_value());
      case Number::Kind::kFloat:
        break;
    }
    return static_cast<T>(number.float_value());
  }
};

// null is the empty value; anything else is read as T.
template <typename T>
struct Codec<std::optional<T>> {
  static Step read(Reader& reader, std::optional<T>& out) {
    const auto is_null = reader.read_null_if_present();
    if (!is_null) return tl::unexpected(is_null.error());
    if (*is_null) {
      out.reset();
      return {};
    }
    T inner{};
    if (auto step = read_nested(reader, inner); !step) return step;
    out = std::move(inner);
    return {};
  }
  static Step read(const Value& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    T inner{};
    if (auto step = read_nested(value, inner); !step) return step;
    out = std::move(inner);
    return {};
  }
  static void write(Writer& writer, const std::optional<T>& value) {
    if (value) {
      write_nested(writer, *value);
    } else {
      writer.null();
    }
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static Step read(Reader& reader, std::vector<T>& out) {
    const auto next = reader.peek_past_white_space();
    if (!next) return tl::unexpected(reader.fault_next(texts::kEofWhileParsingValue));
    if (*next != '[') return tl::unexpected(reader.invalid_type_here(texts::kExpectSequence));
    return reader.read_container('[', [&]() -> Step {
      bool first = true;
      while (true) {
        const auto more = reader.next_element(first);
        if (!more) return tl::unexpected(more.error());
        if (!*more) return {};
        T item{};
        if (auto step = read_nested(reader, item); !step) return step;
        out.push_back(std::move(item));
      }
    });
  }
  static Step read(const Value& value, std::vector<T>& out) {
    const Value::Array* items = value.as_array();
    if (items == nullptr) return wrong_type(value, texts::kExpectSequence);
    for (const Value& item : *items) {
      T element{};
      if (auto step = read_nested(item, element); !step) return step;
      out.push_back(std::move(element));
    }
    return {};
  }
  static void write(Writer& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const auto& item : values) write_nested(writer, static_cast<const T&>(item));
    writer.end_array();
  }
};

// An object of free keys; a key given twice keeps its last value.
template <typename V>
struct Codec<std::map<std::string, V>> {
  using Map = std::map<std::string, V>;

  static Step read(Reader& reader, Map& out) {
    const auto next = reader.peek_past_white_space();
    if (!next) return tl::unexpected(reader.fault_next(texts::kEofWhileParsingValue));
    if (*next != '{') return tl::unexpected(reader.invalid_type_here(texts::kExpectMap));
    return reader.read_container('{', [&]() -> Step {
      bool first = true;
      std::string key;
      while (true) {
        const auto more = reader.next_key(first, key);
        if (!more) return tl::unexpected(more.error());
        if (!*more) return {};
        if (auto separator = reader.colon(); !separator) return separator;
        V item{};
        if (auto step = read_nested(reader, item); !step) return step;
        out.insert_or_assign(std::move(key), std::move(item));
      }
    });
  }
  static Step read(const Value& value, Map& out) {
    const Value::Object* members = value.as_object();
    if (members == nullptr) return wrong_type(value, texts::kExpectMap);
    for (const auto& [key, item] : *members) {
      V element{};
      if (auto step = read_nested(item, element); !step) return step;
      out.insert_or_assign(key, std::move(element));
    }
    return {};
  }
  static void write(Writer& writer, const Map& values) {
    writer.begin_object();
    for (const auto& [key, item] : values) {
      writer.key(key);
      write_nested(writer, item);
    }
    writer.end_object();
  }
};

// A free-form value inside a record.
template <>
struct Codec<Value> {
  static Step read(Reader& reader, Value& out) {
    auto value = reader.read_value();
    if (!value) return tl::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
  }
  static Step read(const Value& value, Value& out) {
    out = value;
    return {};
  }
  static void write(Writer& writer, const Value& value) { writer.value(value); }
};

}  // namespace zuv::json
