#include <cstdio>

#include "app/webview2_check.h"
#include "platform/console.h"
#include "shell/startup.h"
#include "shell/window/browser.h"

namespace zuv::shell {

Result<std::unique_ptr<Window>> make_desktop_window(
    const std::optional<std::filesystem::path>& browser) {
  // Its messages end in LF as on Linux, for whoever reads the stream.
  platform::write_lf_line_ends(stderr);
  app::ensure_webview2_runtime();
  return make_browser_window(browser);
}

}  // namespace zuv::shell
