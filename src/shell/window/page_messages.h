#pragma once

// The page's calls and the shell's answers in the WebKit-style form of the
// bridge: the page posts {"id","cmd","args"} as text; the shell runs
// window.__zuvResolve / window.__zuvEvent in the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace zuv::shell {

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  json::Value args;  // always an object ({} when the page sent none)
};

// One posted text; nothing when it is not one of the page's calls.
[[nodiscard]] std::optional<PageCall> read_page_call(std::string_view text);

// window.__zuvResolve(id, ok, value-or-error)
[[nodiscard]] std::string resolve_script(std::uint64_t id, const dispatch::Answer& answer);

// window.__zuvEvent(channel, message); `message` is JSON text.
[[nodiscard]] std::string event_script(std::uint64_t channel, const std::string& message);

}  // namespace zuv::shell
