// Opens the program's GTK window with a probe in the page: once the page has
// loaded, the probe calls a command through the page's own bridge and reports
// the answer the page received; the harness then writes the window's state
// and a snapshot of the page, and closes the window.
// Usage: window_probe RESULT.json SNAPSHOT.png [good|missing|truncated|corrupt icon]
#include <cstdio>
#include <string>

#include "shell/context.h"
#include "shell/window/gtk.h"

namespace {

// Wraps the page's __zuvResolve so the probe's own call is seen as the page
// sees it, then calls a command by the bridge's wire format.
constexpr const char* kProbe = R"JS(
(() => {
  const PROBE = 2147480001;
  let page_resolve;
  Object.defineProperty(window, "__zuvResolve", {
    configurable: true,
    get() {
      return (id, ok, payload) => {
        if (id === PROBE) {
          const rendered = (document.getElementById("root")?.childElementCount ?? 0) > 0;
          window.webkit.messageHandlers.zuvprobe.postMessage(
              JSON.stringify({ ok, payload, rendered, bridge: typeof page_resolve }));
          return;
        }
        page_resolve?.(id, ok, payload);
      };
    },
    set(f) { page_resolve = f; },
  });
  // Calls once the page has rendered, frame by frame until it has.
  const call_when_rendered = () => {
    if ((document.getElementById("root")?.childElementCount ?? 0) === 0) {
      requestAnimationFrame(call_when_rendered);
      return;
    }
    window.webkit.messageHandlers.zuv.postMessage(
        JSON.stringify({ id: PROBE, cmd: "get_corvel_opt_in", args: {} }));
  };
  window.addEventListener("load", call_when_rendered);
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe RESULT SNAPSHOT [good|missing|truncated|corrupt]\n");
    return 2;
  }
  auto context = zuv::shell::generate_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  const std::string icon = argc > 3 ? argv[3] : "good";
  static std::string changed;
  const std::string_view png = context->window_icon_png;
  if (icon == "missing") context->window_icon_png = {};
  if (icon == "truncated") context->window_icon_png = png.substr(0, png.size() / 2);
  if (icon == "corrupt") {
    // The header stays; the image data is garbage.
    changed = std::string(png);
    for (std::size_t i = 64; i + 64 < changed.size(); i += 7) changed[i] = '\x5a';
    context->window_icon_png = changed;
  }
  zuv::shell::ShellServices services;
  zuv::shell::WindowProbe probe{kProbe, argv[1], argv[2]};
  const auto window = zuv::shell::make_webkit_window(&probe);
  auto opened = window->open(*context, services);
  if (opened) opened = window->run_until_closed();
  if (!opened) {
    std::fprintf(stderr, "Error arrancando Zuv: %s\n", opened.error().c_str());
    return 1;
  }
  return 0;
}
