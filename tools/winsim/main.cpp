// winsim: one program that plays the Windows tools the product runs, chosen
// by the name it was started under, over the machine file ZUV_WINSIM_STATE.

#include <cstdio>
#include <fstream>
#include <optional>

#include "machine.h"
#include "os.h"
#include "platform/environment.h"
#include "tools.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WINSIM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(WINSIM_ADDRESS_SANITIZER)
// Under the sanitizers winsim starts once per tool call, hundreds of times a
// test run, and the leak check at each exit was a third of its cost; winsim_test
// runs every tool with ASAN_OPTIONS=detect_leaks=1, which outranks this.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  winsim::use_binary_stdio();
  // The Linux build of the program reads a launcher's full Windows exit code
  // here, since a POSIX exit status keeps only its low 8 bits. Processes this
  // one starts do not inherit the request.
  const std::optional<std::string> exit_code_file = zuv::platform::get_env("ZUV_EXIT_CODE_FILE");
  if (exit_code_file) zuv::platform::set_env("ZUV_EXIT_CODE_FILE", std::nullopt);
  std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());  // the program's own name
  std::string name = winsim::lower(winsim::invoked_name(argc, argv));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  const winsim::Env env{argc > 0 ? argv[0] : ""};

  winsim::Output out;
  if (name == "powershell") {
    out = winsim::run_powershell(args, env);
  } else if (name == "powercfg") {
    out = winsim::run_powercfg(args, env);
  } else if (name == "certutil") {
    out = winsim::run_certutil(args, env);
  } else if (name == "icacls") {
    out = winsim::run_icacls(args, env);
  } else if (name == "shutdown") {
    out = winsim::run_shutdown(args, env);
  } else if (name == "taskkill") {
    out = winsim::run_taskkill(args, env);
  } else {
    out = winsim::run_winsim(args, env);
  }
  std::fwrite(out.out.data(), 1, out.out.size(), stdout);
  std::fwrite(out.err.data(), 1, out.err.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (exit_code_file) {
    std::ofstream(zuv::platform::path_from_utf8(*exit_code_file), std::ios::binary) << out.code;
  }
  return out.code;
}
