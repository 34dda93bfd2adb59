#pragma once

// The window as a Chromium-family browser (Edge on Windows) in app mode,
// driven over its DevTools pipe. The page comes from one fixed https origin
// that the program answers itself by intercepting the page's requests; calls
// and answers travel over the pipe, so nothing listens on the network and no
// secret leaves the two processes. The program ends when its page or the
// browser goes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/files.h"
#include "shell/bridge/shell_calls.h"
#include "shell/context.h"

namespace zuv::shell {

// The page's origin: the same at every start, so the page's local storage
// stays.
inline constexpr std::string_view kBrowserPageOrigin = "https://zuv.localhost";

// The browser's arguments: the pipe, the page as an app window, the private
// profile, and a browser that neither drops its administrator rights (it
// would restart itself outside the pipe) nor does anything of its own on the
// network.
[[nodiscard]] std::vector<std::string> browser_arguments(const AppContext& context,
                                                         const std::filesystem::path& profile);

// The browser's profile folder, created and held open from the local folder
// down (a link or reparse point on the way is refused): Zuv\browser under
// the local application data; core::local_app_dir's failure without one. On Windows
// the browser runs elevated with it, so it has the access list of the
// waiting installer's folder (SYSTEM and the administrators alone), given
// also to a folder that exists already.
[[nodiscard]] Result<platform::OwnFolder> browser_profile_folder();

// Opens the window with the browser at `browser` and answers only when it
// cannot: the program ends from within once the window has gone. A second
// start while one runs asks the running one to bring its window up, and
// answers success.
[[nodiscard]] Status run_browser_window(const AppContext& context, const ShellServices& services,
                                        const std::filesystem::path& browser);

// Sends one event message to the page's channel; dropped without a window.
void emit_to_browser_window(std::uint64_t channel, const std::string& message);

}  // namespace zuv::shell
