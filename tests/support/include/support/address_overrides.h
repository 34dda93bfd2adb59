#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuv::test {

// The replacement of a service address (ZUV_API_BASE, ZUV_RELAY_URL,
// ZUV_COMMUNITY_BASE, ZUV_UPDATE_ENDPOINT) as the environment names it: the
// override source of the program's test build, and of the tests that point
// the program's clients at their stand-ins the same way.
[[nodiscard]] std::optional<std::string> address_from_environment(std::string_view name);

}  // namespace zuv::test
