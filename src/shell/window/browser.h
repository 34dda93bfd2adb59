#pragma once

// The window as a Chromium-family browser (Edge on Windows) in app mode,
// driven over its DevTools pipe. The page comes from one fixed https origin
// that the program answers itself by intercepting the page's requests; calls
// and answers travel over the pipe, so nothing listens on the network and no
// secret leaves the two processes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/files.h"
#include "shell/context.h"
#include "shell/window/window.h"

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

// The window in the browser at `browser`; without one, in Microsoft Edge,
// looked for when the window opens (find_edge), which fails with "Microsoft
// Edge was not found" without it. One program at a time holds the window: a
// start while another program has it asks that one to bring its window up,
// and then opens nothing and runs until closed at once. The window is closed
// when its page or the browser has gone.
[[nodiscard]] std::unique_ptr<Window> make_browser_window(
    std::optional<std::filesystem::path> browser);

}  // namespace zuv::shell
