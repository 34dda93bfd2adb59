#include <sys/resource.h>

#include "support/http_client.h"

namespace zuv::test {

ScopedOpenFileLimit::ScopedOpenFileLimit(std::uint64_t soft) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  previous_ = limit.rlim_cur;
  if (limit.rlim_max != RLIM_INFINITY && soft > limit.rlim_max) return;
  limit.rlim_cur = soft;
  in_force_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ScopedOpenFileLimit::~ScopedOpenFileLimit() {
  if (!in_force_) return;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = previous_;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace zuv::test
