#pragma once

// Runs the line-by-line PowerShell subset of the program's generated, base,
// rollback, re-apply, maintenance and wrapper scripts against the machine.
// Each line that changes the machine is its own locked update, so other
// winsim processes may act between two lines, as on Windows.

#include <map>
#include <string>
#include <vector>

#include "tools.h"

namespace winsim {

class Interpreter {
 public:
  // `where` names the script in error records: "line" for a command line,
  // the script's path for a file.
  Interpreter(Env env, std::string where) : env_(std::move(env)), where_(std::move(where)) {}

  // Runs the lines; the output holds what the script printed and its exit
  // code (`exit N`, 1 after a terminating error, else 0).
  [[nodiscard]] Output run(const std::vector<std::string>& lines);

 private:
  enum class Flow { kNext, kExit };
  Flow run_range(const std::vector<std::string>& lines, std::size_t begin, std::size_t end);
  Flow run_line(const std::string& line);

  Env env_;
  std::string where_;
  std::size_t line_number_ = 0;
  std::string preference_ = "Continue";
  // Variables hold lists of texts; a registry item is held as its key name.
  std::map<std::string, std::vector<std::string>> vars_;
  Output out_;
};

// Splits a script into lines at "\n", dropping the "\r" of "\r\n".
[[nodiscard]] std::vector<std::string> split_lines(const std::string& text);

}  // namespace winsim
