#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuv::json {

// A JSON number as read: a non-negative integer, a negative integer or a float.
// The distinction matters for the reader's messages ("integer `5`" against
// "floating point `5.5`") and is kept when the number is written again.
class Number {
 public:
  enum class Kind { kUnsigned, kSigned, kFloat };

  Number() = default;
  [[nodiscard]] static Number from_unsigned(std::uint64_t value);
  // A non-negative value is kept as unsigned, so equal numbers compare equal.
  [[nodiscard]] static Number from_signed(std::int64_t value);
  [[nodiscard]] static Number from_float(double value);

  [[nodiscard]] Kind kind() const { return kind_; }
  // Only meaningful for the matching kind.
  [[nodiscard]] std::uint64_t unsigned_value() const { return unsigned_; }
  [[nodiscard]] std::int64_t signed_value() const { return signed_; }
  [[nodiscard]] double float_value() const { return float_; }
  // The number as a double, whatever its kind (large integers round).
  [[nodiscard]] double to_f64() const;

  // How the reader's messages show the number: "integer `300`", "floating point `1.5`".
  [[nodiscard]] std::string describe() const;

  friend bool operator==(const Number& a, const Number& b);

 private:
  Kind kind_ = Kind::kUnsigned;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0;
};

// A free-form JSON value. Objects keep their members in insertion order; setting
// a key that is already present replaces its value in place.
class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  Value(Number value) : data_(value) {}
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) Value(Integer value)
      : data_(std::signed_integral<Integer>
                  ? Number::from_signed(static_cast<std::int64_t>(value))
                  : Number::from_unsigned(static_cast<std::uint64_t>(value))) {}
  template <std::floating_point Float>
  Value(Float value) : data_(Number::from_float(static_cast<double>(value))) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  Value(Array value) : data_(std::move(value)) {}
  Value(Object value) : data_(std::move(value)) {}

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::kNull; }

  // Each answers null when the value is of another kind.
  [[nodiscard]] const bool* as_bool() const { return std::get_if<bool>(&data_); }
  [[nodiscard]] const Number* as_number() const { return std::get_if<Number>(&data_); }
  [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Array* as_array() const { return std::get_if<Array>(&data_); }
  [[nodiscard]] const Object* as_object() const { return std::get_if<Object>(&data_); }
  [[nodiscard]] Array* as_array() { return std::get_if<Array>(&data_); }
  [[nodiscard]] Object* as_object() { return std::get_if<Object>(&data_); }

  // The member named `key` of an object; null when absent or not an object.
  [[nodiscard]] const Value* find(std::string_view key) const;
  // Sets a member of an object (a null value becomes an empty object first);
  // a key already present keeps its place and takes the new value.
  void set(std::string key, Value value);

  // How the reader's messages show the value: "null", "boolean `true`",
  // "integer `5`", "string \"x\"", "sequence", "map".
  [[nodiscard]] std::string describe() const;

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_;
};

// How the reader's messages quote a text: escapes for the quote, the backslash
// and control characters, everything else as it is.
[[nodiscard]] std::string describe_string(std::string_view text);

}  // namespace zuv::json
