#include "shell/context.h"

#include "config/config.h"
#include "platform/console.h"
#include "shell/bridge/page_reply.h"

namespace zuv::shell {

Result<AppContext> generate_context() {
  AppContext context;
  context.policy = shell_page_policy();
  context.updater.endpoints = {std::string(config::kUpdateEndpoint)};
  context.updater.pubkey = std::string(config::kUpdaterPublicKey);
  auto key = parse_updater_pubkey(context.updater.pubkey);
  if (!key) return error("invalid configuration: " + key.error());
  context.updater.key = *key;
  context.default_icon_rgba = kIcon16Rgba;
  context.window_icon_png = kIcon512Png;
  context.pages = &kPageTable;
  if (!find_page_file(*context.pages, "/" + context.window.start_page)) {
    return error("invalid configuration: the page has no " + context.window.start_page);
  }
  return context;
}

Result<Result<AppContext>> generate_context_on_own_thread() {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  Result<AppContext> built = error("not built");
  if (!platform::run_on_own_stack(kStack, [&built] { built = generate_context(); })) {
    return error("cannot start the configuration thread");
  }
  return built;
}

}  // namespace zuv::shell
