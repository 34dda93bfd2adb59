#pragma once

#include <string>

#include <tl/expected.hpp>

namespace zuv {

// A value or the text that says why there is none. Texts are shown to the user
// unchanged, so they are built from the fixed templates of each module.
template <typename T>
using Result = tl::expected<T, std::string>;

using tl::make_unexpected;
using tl::unexpected;

// Success without a value.
using Status = Result<void>;

inline unexpected<std::string> error(std::string text) {
  return unexpected<std::string>(std::move(text));
}

}  // namespace zuv
