#include "platform/replaceable_rules.h"

#include <mutex>
#include <utility>

namespace zuv::platform {
namespace {

struct HeldRules {
  std::mutex lock;
  ReplaceableRules rules;
};

// Constructed on first use, so the test build may install its rules from a
// static initialiser of another file.
HeldRules& held() {
  static HeldRules rules;
  return rules;
}

}  // namespace

std::chrono::milliseconds WaitRule::wait_for(std::uint64_t limit_secs) const {
  if (instead) return *instead;
  return std::chrono::seconds(limit_secs);
}

ReplaceableRules replaceable_rules() {
  HeldRules& h = held();
  std::lock_guard<std::mutex> locked(h.lock);
  return h.rules;
}

void install_replaceable_rules(ReplaceableRules rules) {
  HeldRules& h = held();
  std::lock_guard<std::mutex> locked(h.lock);
  h.rules = std::move(rules);
}

}  // namespace zuv::platform
