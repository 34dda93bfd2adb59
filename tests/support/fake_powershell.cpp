// A stand-in for PowerShell that obeys a tiny command language in its
// fourth argument, so process tests can make it print, fail, stall or report
// exactly what it received. Commands are separated by ';':
//   say:TEXT      print TEXT
//   hex:414243    print raw bytes
//   args          print every argument on its own line, between < and >
//   pid:PATH      write the id of the process the caller started to PATH
//                 (under Wine that is the system folder's forwarder, which
//                 names itself in ZUV_FORWARDER_PID)
//   beat:PATH     append one byte to PATH every 50 ms, forever
//   sleep:N       sleep N seconds
//   exit:N        exit with status N
//   env:NAME      print NAME's value, or <unset> when the variable is not set
// When FAKE_POWERSHELL_LOG names a file, the fourth argument (the script) is
// first appended to it, followed by a line feed, so tests can see the exact
// commands a program ran.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  args.erase(args.begin());
  if (args.size() != 4 || args[2] != "-Command") return 64;
  if (auto log = zuv::platform::get_env("FAKE_POWERSHELL_LOG")) {
    std::ofstream(zuv::platform::path_from_utf8(*log), std::ios::app | std::ios::binary)
        << args[3] << '\n';
  }
  std::string_view script = args[3];
  while (!script.empty()) {
    std::size_t end = script.find(';');
    std::string_view command = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
    std::size_t colon = command.find(':');
    std::string_view verb = command.substr(0, colon);
    std::string value(colon == std::string_view::npos ? std::string_view{}
                                                      : command.substr(colon + 1));
    if (verb == "say") {
      std::fwrite(value.data(), 1, value.size(), stdout);
    } else if (verb == "hex") {
      for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        std::fputc(hex_value(value[i]) * 16 + hex_value(value[i + 1]), stdout);
      }
    } else if (verb == "args") {
      for (const std::string& a : args) std::printf("<%s>\n", a.c_str());
    } else if (verb == "pid") {
      const auto forwarder = zuv::platform::get_env("ZUV_FORWARDER_PID");
      std::ofstream(value) << (forwarder ? *forwarder
                                         : std::to_string(zuv::platform::current_process_id()));
    } else if (verb == "beat") {
      std::fflush(stdout);
      for (;;) {
        std::ofstream(value, std::ios::app) << '.';
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } else if (verb == "sleep") {
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(std::stoi(value)));
    } else if (verb == "env") {
      const std::string shown = zuv::platform::get_env(value).value_or("<unset>");
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    } else if (verb == "exit") {
      std::fflush(stdout);
      return std::stoi(value);
    }
  }
  return 0;
}
