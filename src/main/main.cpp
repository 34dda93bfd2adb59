// The Zuv program: the desktop window (with --browser PATH, in the
// Chromium-family browser at PATH), or with --serve [--port N] the command
// bridge on the loopback interface.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "shell/loopback_shell.h"
#include "shell/startup.h"

// Exits with 2 for a bad command line and with 1 when the window cannot be made; reaching the end
// of main returns 0.
int main(int argc, char** argv) {
  const std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  bool serve = false;
  std::optional<std::filesystem::path> browser;
  unsigned port = 0;
  // args[0] is skipped. A trailing "--browser" or "--port" with no value after it falls through to
  // the unknown argument branch.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      serve = true;
    } else if (args[i] == "--browser" && i + 1 < args.size()) {
      if (browser) {
        zuv::shell::write_start_failure("--browser is given more than once");
        return 2;
      }
      browser = zuv::platform::path_from_utf8(args[++i]);
      if (!browser->is_absolute()) {
        zuv::shell::write_start_failure("the browser path " + args[i] + " is not absolute");
        return 2;
      }
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      // from_chars into an unsigned rejects a sign and empty text, and the end check rejects
      // trailing characters such as "80x". Without --port, port stays 0.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      if (ec != std::errc() || end != text.data() + text.size() || port > 65535) {
        zuv::shell::write_start_failure("invalid port " + text);
        return 2;
      }
    } else {
      zuv::shell::write_start_failure("unknown argument " + args[i]);
      return 2;
    }
  }
  // This is checked after the loop, so the order of the flags does not matter.
  if (serve && browser) {
    zuv::shell::write_start_failure("--browser does not go with --serve");
    return 2;
  }
  if (serve) {
    // The earlier check keeps port at or below 65535, so the cast cannot truncate.
    const auto shell = zuv::shell::make_loopback_shell(static_cast<std::uint16_t>(port));
    zuv::shell::run_application(args, *shell);
  }
  auto window = zuv::shell::make_desktop_window(browser);
  if (!window) {
    zuv::shell::write_start_failure(window.error());
    return 1;
  }
  zuv::shell::run_application(args, **window);
}
