#include "support/address_overrides.h"

#include <type_traits>

#include "platform/environment.h"
#include "platform/replaceable_rules.h"

namespace zuv::test {

static_assert(std::is_same_v<decltype(&address_from_environment),
                             decltype(platform::ReplaceableRules::addresses)>);

std::optional<std::string> address_from_environment(std::string_view name) {
  return platform::get_env(std::string(name));
}

}  // namespace zuv::test
