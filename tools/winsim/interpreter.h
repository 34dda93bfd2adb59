#pragma once

// Runs the line-by-line PowerShell subset of the program's generated, base,
// rollback, re-apply, maintenance and wrapper scripts against the machine.
// Each line that changes the machine is its own locked update, so other
// winsim processes may act between two lines, as on Windows.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ps_text.h"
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
  // kStop: an error stopped the script (-ErrorAction Stop or the preference).
  enum class Flow { kNext, kExit, kStop };
  struct Line;
  struct Call;
  // A handler of one form of line answers nothing when the line is not of
  // its form, so the next handler of its table is tried.
  using LineHandler = std::optional<Flow> (Interpreter::*)(const Line&);
  using CallHandler = Flow (Interpreter::*)(const Line&, const Call&);

  Flow run_range(const std::vector<std::string>& lines, std::size_t begin, std::size_t end);
  Flow run_line(const std::string& text);

  // `$x = ...` forms.
  std::optional<Flow> set_preference(const Line& line);
  std::optional<Flow> assign_file_hash(const Line& line);
  std::optional<Flow> assign_child_output(const Line& line);
  std::optional<Flow> assign_subkeys(const Line& line);
  // `... | Out-File ...`.
  std::optional<Flow> out_file(const Line& line);
  // Commands, by name.
  Flow write_host(const Line& line, const Call& call);
  Flow exit_script(const Line& line, const Call& call);
  Flow powercfg(const Line& line, const Call& call);
  Flow bcdedit(const Line& line, const Call& call);
  Flow optimize_volume(const Line& line, const Call& call);
  Flow service(const Line& line, const Call& call);
  Flow registry_item(const Line& line, const Call& call);

  // Reports an error as the error action (else the preference) says.
  Flow report(const Line& line, const ErrorRecord& record, const std::string& action);
  Flow not_recognised(const Line& line, const std::string& word);
  // A token's text, or the value of the variable it names.
  std::string resolve(const Token& token);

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
