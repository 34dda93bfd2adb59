#include "shell/context.h"

#include <pthread.h>

#include <memory>

#include "config/config.h"
#include "shell/loopback_shell.h"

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
  struct Job {
    Result<AppContext> result = error("not built");
  };
  auto job = std::make_unique<Job>();
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return error("cannot start the configuration thread");
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = generate_context();
        return nullptr;
      },
      job.get());
  pthread_attr_destroy(&attr);
  if (started != 0) return error("cannot start the configuration thread");
  pthread_join(thread, nullptr);
  return std::move(job->result);
}

}  // namespace zuv::shell
