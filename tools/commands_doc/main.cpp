// Prints docs/commands.md from the command table, or with --typescript the
// page's typed calls from it and the shell's granted operations:
//   build/linux/tools/commands_doc > docs/commands.md
//   build/linux/tools/commands_doc --typescript > ui/src/commands.ts

#include <cstdio>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "shell/bridge/shell_calls.h"

int main(int argc, char** argv) {
  const bool typescript = argc == 2 && std::string_view(argv[1]) == "--typescript";
  if (argc > 2 || (argc == 2 && !typescript)) {
    std::fputs("usage: commands_doc [--typescript]\n", stderr);
    return 2;
  }
  const std::string text =
      typescript ? zuv::shell::commands_typescript() : zuv::dispatch::commands_markdown();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
