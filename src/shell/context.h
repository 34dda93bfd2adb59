#pragma once

// The program's fixed application configuration, compiled in, from which
// start-up builds the desktop shell.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/page/page_files.h"
#include "shell/updater/minisign.h"

namespace zuv::shell {

struct WindowConfig {
  std::string label = "main";
  std::string start_page = "index.html";
  std::string title = "Zuv";
  double width = 920;
  double height = 800;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the release manifest's address
  std::string pubkey;                  // base64 of a minisign public-key file
  MinisignPublicKey key;               // the same, read
};

struct AppContext {
  std::string product_name = "Zuv";
  std::string version = "1.0.8";
  std::string identifier = "com.brovalinks.zuv";
  WindowConfig window;
  std::string policy;
  UpdaterConfig updater;
  std::string_view default_icon_rgba;  // 16 x 16, 8 bits per channel
  std::string_view window_icon_png;    // 512 x 512, decoded by the setup hook
  const PageTable* pages = nullptr;
};

// The embedded pictures of the product icon.
extern const std::string_view kIcon16Rgba;
extern const std::string_view kIcon512Png;

// Builds the configuration; fails when a compiled-in setting is unusable
// (an updater key that is not a minisign key, a page without its start page).
[[nodiscard]] Result<AppContext> generate_context();

// Runs generate_context on a thread of its own with an 8 MiB stack and waits
// for it; fails when the thread cannot start.
[[nodiscard]] Result<Result<AppContext>> generate_context_on_own_thread();

}  // namespace zuv::shell
