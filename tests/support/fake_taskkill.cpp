// A stand-in for taskkill that records its arguments in the file named by
// FAKE_TASKKILL_LOG and then ends the named process, as `/F /PID n` would.
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  args.erase(args.begin());
  if (auto log = zuv::platform::get_env("FAKE_TASKKILL_LOG")) {
    std::ofstream out(zuv::platform::path_from_utf8(*log), std::ios::app | std::ios::binary);
    for (std::size_t i = 0; i < args.size(); ++i) out << (i ? " " : "") << args[i];
    out << '\n';
  }
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "/PID") return zuv::platform::kill_process(std::stoul(args[i + 1])) ? 0 : 128;
  }
  return 1;
}
