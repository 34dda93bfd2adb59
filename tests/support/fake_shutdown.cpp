// A stand-in for the system's shutdown tool. It appends its arguments, each
// between < and >, as one line to the file named by FAKE_SHUTDOWN_LOG, writes
// FAKE_SHUTDOWN_STDERR to standard error and exits with FAKE_SHUTDOWN_EXIT
// (0 when unset).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  args.erase(args.begin());
  if (auto log = zuv::platform::get_env("FAKE_SHUTDOWN_LOG")) {
    std::ofstream out(zuv::platform::path_from_utf8(*log), std::ios::app | std::ios::binary);
    for (const std::string& a : args) out << '<' << a << '>';
    out << '\n';
  }
  if (auto text = zuv::platform::get_env("FAKE_SHUTDOWN_STDERR")) {
    std::fwrite(text->data(), 1, text->size(), stderr);
  }
  if (auto code = zuv::platform::get_env("FAKE_SHUTDOWN_EXIT")) return std::stoi(*code);
  return 0;
}
