#pragma once

// The Windows system tools winsim stands in for, each over the machine file.

#include <filesystem>
#include <string>
#include <vector>

namespace winsim {

struct Output {
  std::string out;
  std::string err;
  int code = 0;
};

struct Env {
  std::string argv0;  // how this program was started, to find its siblings
};

[[nodiscard]] Output run_powercfg(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_certutil(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_icacls(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_shutdown(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_taskkill(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_bcdedit(const std::vector<std::string>& args, const Env& env);
[[nodiscard]] Output run_powershell(const std::vector<std::string>& args, const Env& env);
// `winsim init|reboot|show`.
[[nodiscard]] Output run_winsim(const std::vector<std::string>& args, const Env& env);

// The tool names `winsim init --tools` installs.
[[nodiscard]] const std::vector<std::string>& tool_names();

}  // namespace winsim
