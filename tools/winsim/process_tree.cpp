#include "process_tree.h"

#include <algorithm>
#include <map>
#include <set>

namespace winsim {

std::vector<std::uint32_t> process_tree(std::uint32_t root, const std::vector<ProcessEntry>& all) {
  const auto top = std::find_if(all.begin(), all.end(),
                                [root](const ProcessEntry& entry) { return entry.pid == root; });
  if (top == all.end() || !top->created) return {root};
  std::multimap<std::uint32_t, const ProcessEntry*> by_parent;
  for (const ProcessEntry& entry : all) {
    if (entry.pid != entry.parent) by_parent.emplace(entry.parent, &entry);
  }
  // Every process taken has a start time; ids of one start time could loop.
  std::vector<const ProcessEntry*> taken{&*top};
  std::set<std::uint32_t> seen{root};
  for (std::size_t i = 0; i < taken.size(); ++i) {
    auto [first, last] = by_parent.equal_range(taken[i]->pid);
    for (auto it = first; it != last; ++it) {
      const ProcessEntry& child = *it->second;
      if (child.created && *child.created >= *taken[i]->created && seen.insert(child.pid).second) {
        taken.push_back(&child);
      }
    }
  }
  std::vector<std::uint32_t> order;
  for (const ProcessEntry* entry : taken) order.push_back(entry->pid);
  return order;
}

}  // namespace winsim
