#pragma once

// Remembering the kernel-style parameters a successful script set, so the next
// analysis keeps them (pinned_params of the analysis cache).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::safety {

// The value an "echo VALUE | ..." piece writes: the first word after "echo"
// before the first "|", stripped of surrounding double and then single
// quotes. Nothing when the piece is not of that form or the word is empty.
[[nodiscard]] std::optional<std::string> echo_pipe_value(std::string_view piece);

// The parameters the script sets, by line and "&&" piece: "nvme_nr_requests"
// and "nvme_scheduler" from echoes into /sys/block, and every "sysctl -w
// key=value" pair whose key and value hold no blank. A later setting of the
// same key wins. Comment pieces ("#...") set nothing.
[[nodiscard]] std::map<std::string, std::string> script_params(std::string_view script);

// Records script_params(script) in the analysis cache under the cache's lock,
// keeping every other key. Leaves the cache file untouched when the script
// sets nothing; a failed save is silent.
void pin_script_params(std::string_view script);

}  // namespace zuv::safety
