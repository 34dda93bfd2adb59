#include <algorithm>
#include <array>
#include <string_view>

#include "platform/process.h"
#include "text/text.h"

namespace zuv::platform {
namespace {

// Appends one argument so that CommandLineToArgvW and the C runtime read it
// back unchanged: backslashes only count before a quote, so those runs are
// doubled and the quote itself escaped.
void append_argument(std::string& line, std::string_view arg, bool always_quote) {
  const bool quote =
      always_quote || arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') line.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    line.push_back(c);
  }
  if (quote) {
    line.append(backslashes, '\\');
    line.push_back('"');
  }
}

}  // namespace

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  // The program name is always quoted so a path with spaces cannot be split.
  append_argument(line, program, true);
  for (const std::string& arg : args) {
    line.push_back(' ');
    append_argument(line, arg, false);
  }
  return line;
}

bool is_windows_tool(const std::string& program) {
  static constexpr std::array<std::string_view, 6> kTools = {"powershell", "powercfg", "certutil",
                                                             "icacls",     "shutdown", "taskkill"};
  std::string name = text::ascii_lower(program);
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return std::find(kTools.begin(), kTools.end(), name) != kTools.end();
}

std::string windows_program_file(std::string_view system_folder, std::string_view program) {
  // A path says where the program is; only a bare name would set off the
  // system's search, which looks in the program's own and the current folder
  // before the system folder.
  if (program.find_first_of("\\/:") != std::string_view::npos) return std::string(program);
  const std::string name = text::ascii_lower(program);
  if (name == "powershell" || name == "powershell.exe") {
    return std::string(system_folder) + "\\WindowsPowerShell\\v1.0\\powershell.exe";
  }
  std::string file = std::string(system_folder) + "\\" + std::string(program);
  if (!name.ends_with(".exe")) file += ".exe";
  return file;
}

}  // namespace zuv::platform
