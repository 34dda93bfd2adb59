#include "json/codec.h"

namespace zuv::json {
namespace {

tl::unexpected<Fault> float_found(const Number& number, std::string_view expected) {
  return fault(fill(texts::kInvalidType, {number.describe(), expected}));
}

}  // namespace

tl::unexpected<Fault> invalid_value(const Number& number, std::string_view expected) {
  return fault(fill(texts::kInvalidValue, {number.describe(), expected}));
}

tl::unexpected<Fault> wrong_type(const Value& value, std::string_view expected) {
  return fault(fill(texts::kInvalidType, {value.describe(), expected}));
}

Parsed<std::uint64_t> unsigned_in_range(const Number& number, std::uint64_t max,
                                        std::string_view expected) {
  switch (number.kind()) {
    case Number::Kind::kUnsigned:
      if (number.unsigned_value() > max) return invalid_value(number, expected);
      return number.unsigned_value();
    case Number::Kind::kSigned:
      return invalid_value(number, expected);
    case Number::Kind::kFloat:
      break;
  }
  return float_found(number, expected);
}

Parsed<std::int64_t> signed_in_range(const Number& number, std::int64_t min, std::int64_t max,
                                     std::string_view expected) {
  switch (number.kind()) {
    case Number::Kind::kUnsigned:
      if (number.unsigned_value() > static_cast<std::uint64_t>(max)) {
        return invalid_value(number, expected);
      }
      return static_cast<std::int64_t>(number.unsigned_value());
    case Number::Kind::kSigned:
      if (number.signed_value() < min || number.signed_value() > max) {
        return invalid_value(number, expected);
      }
      return number.signed_value();
    case Number::Kind::kFloat:
      break;
  }
  return float_found(number, expected);
}

}  // namespace zuv::json
