#include "shell/startup.h"
#include "shell/window/browser.h"
#include "shell/window/gtk.h"

namespace zuv::shell {

Result<std::unique_ptr<Window>> make_desktop_window(
    const std::optional<std::filesystem::path>& browser) {
  if (browser) return make_browser_window(*browser);
  return make_webkit_window();
}

}  // namespace zuv::shell
