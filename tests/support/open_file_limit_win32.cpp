#include "support/http_client.h"

namespace zuv::test {

// Windows counts no open-file limit for sockets: nothing to change.
ScopedOpenFileLimit::ScopedOpenFileLimit(std::uint64_t) : in_force_(true) {}

ScopedOpenFileLimit::~ScopedOpenFileLimit() = default;

}  // namespace zuv::test
