// A stand-in for a runtime installer: appends its own file name and its
// arguments, one line per run, to "installs.log" beside itself, sleeps a
// little so a caller that does not wait would be caught, and exits with 3.
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/environment.h"

int main(int argc, char** argv) {
  auto args = zuv::platform::program_arguments(argc, argv);
  auto self = zuv::platform::current_exe_path();
  if (!self) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream log(self->parent_path() / "installs.log", std::ios::app | std::ios::binary);
  log << zuv::platform::path_to_utf8(self->filename());
  for (std::size_t i = 1; i < args.size(); ++i) log << ' ' << args[i];
  log << '\n';
  return 3;
}
