#pragma once

// The page's files as every shell that speaks HTTP to its browser serves
// them: the loopback shell and the browser window.

#include <string>
#include <string_view>

#include "shell/bridge/loopback_server.h"

namespace zuv::shell {

// The content-security policy of every page response.
[[nodiscard]] std::string shell_page_policy();

// GET of a page path: the file with its type and the policy, or 404 with no
// body; "/" is the start page.
[[nodiscard]] HttpReply page_reply(std::string_view path);

}  // namespace zuv::shell
