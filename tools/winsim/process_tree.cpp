#include "process_tree.h"

#include <map>
#include <set>

namespace winsim {

std::vector<std::uint32_t> process_tree(std::uint32_t root, const std::vector<ProcessEntry>& all) {
  std::map<std::uint32_t, const ProcessEntry*> by_pid;
  std::multimap<std::uint32_t, const ProcessEntry*> by_parent;
  for (const ProcessEntry& entry : all) {
    by_pid.emplace(entry.pid, &entry);
    if (entry.pid != entry.parent) by_parent.emplace(entry.parent, &entry);
  }
  std::vector<std::uint32_t> order{root};
  std::set<std::uint32_t> seen{root};  // ids of one start time could loop
  std::vector<std::optional<std::uint64_t>> started{by_pid.contains(root) ? by_pid.at(root)->created
                                                                          : std::nullopt};
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!started[i]) continue;
    auto [first, last] = by_parent.equal_range(order[i]);
    for (auto it = first; it != last; ++it) {
      const ProcessEntry& child = *it->second;
      if (!child.created || *child.created < *started[i] || !seen.insert(child.pid).second) {
        continue;
      }
      order.push_back(child.pid);
      started.push_back(child.created);
    }
  }
  return order;
}

}  // namespace winsim
