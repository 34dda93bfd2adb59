#pragma once

// The descendants of a process, from a list of every process with its
// parent's id, as taskkill /T finds them.

#include <cstdint>
#include <optional>
#include <vector>

namespace winsim {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  // When it started, in any unit that grows with time; empty when the
  // system would not say.
  std::optional<std::uint64_t> created;
};

// `root` and every process descended from it, the root first and each
// process before its children. A process counts as a child only when it
// started no earlier than its parent: a process goes on naming its parent's
// id after the parent has ended, Windows gives that id to new processes, and
// a process is never the child of one that started after it.
[[nodiscard]] std::vector<std::uint32_t> process_tree(std::uint32_t root,
                                                      const std::vector<ProcessEntry>& all);

}  // namespace winsim
