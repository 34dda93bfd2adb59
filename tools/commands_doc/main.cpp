// Prints docs/commands.md from the command table:
//   build/linux/tools/commands_doc > docs/commands.md

#include <cstdio>

#include "dispatch/dispatcher.h"

int main() {
  const std::string text = zuv::dispatch::commands_markdown();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
