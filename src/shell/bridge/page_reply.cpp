#include "shell/bridge/page_reply.h"

#include "config/config.h"
#include "shell/page/page_files.h"

namespace zuv::shell {

// The built-in hosts: the policy is part of the fixed configuration, which
// the environment does not change.
std::string shell_page_policy() {
  return page_policy(config::built_in_relay_url(), config::kMakerApiOrigin);
}

HttpReply page_reply(std::string_view path) {
  // Every page response carries the policy; the token lives only in the
  // address fragment, and no referrer may carry the address elsewhere.
  HttpReply reply{404, "", "", {}};
  reply.headers = {{"Content-Security-Policy", shell_page_policy()},
                   {"Referrer-Policy", "no-referrer"},
                   {"X-Content-Type-Options", "nosniff"}};
  auto file = find_page_file(path == "/" ? std::string_view("/index.html") : path);
  if (file) {
    reply.status = 200;
    reply.content_type = std::string(file->content_type);
    reply.body = std::move(file->body);
  }
  return reply;
}

}  // namespace zuv::shell
