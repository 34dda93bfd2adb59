#pragma once

#include <string>

namespace mock {

// The model's answers the mock gives: an analysis in the shape the page reads,
// and an optimisation script that stays inside what winsim runs.
[[nodiscard]] const std::string& canned_analysis();
[[nodiscard]] const std::string& canned_script();

}  // namespace mock
