#pragma once

// What a fuzz target does when a property fails: say which and abort, so
// libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

namespace zuv::fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace zuv::fuzz
