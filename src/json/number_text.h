#pragma once

#include <string>

// Decimal texts of floating-point values, built from the shortest digits that
// read back as the same value.
namespace zuv::json {

// The written form of a JSON number: integral values keep ".0" (100.0), large and
// tiny magnitudes switch to an exponent ("1e16", "1.5e-7"). Finite values only.
void append_f64(std::string& out, double value);
void append_f32(std::string& out, float value);

// The form used inside messages: plain positional notation without exponent and
// without ".0" for integral values ("100", "0.0000001", "-0"); "inf", "-inf" and
// "NaN" for the non-finite values.
[[nodiscard]] std::string display_f64(double value);

}  // namespace zuv::json
