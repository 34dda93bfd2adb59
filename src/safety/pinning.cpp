/*
 * Finds the kernel-style settings a script writes and merges them into the analysis cache's pinned
 * parameters. script_params splits the text into lines and "&&" pieces. Each piece is checked by
 * echo_pipe_value for /sys/block nr_requests and scheduler writes, and by sysctl_pair for "sysctl
 * -w" settings; later values overwrite earlier ones in an ordered map. pin_script_params then
 * writes the whole map into the cache in one update.
 */
#include "safety/pinning.h"

#include "ai/cache.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Removes any number of the quote character from each end, not only a matched pair: "''x'" becomes
// "x".
std::string_view strip_all(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

// The text up to the first Unicode white space.
std::string_view first_word(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const text::Utf8Char ch = text::decode_utf8_char(rest);
    // A byte sequence that is not valid UTF-8 never counts as white space, so it stays in the
    // word.
    if (ch.valid && text::is_white_space(ch.code_point)) break;
    rest.remove_prefix(ch.size);
  }
  // The consumed length is the original size minus what is left.
  return text.substr(0, text.size() - rest.size());
}

// The "key=value" of a "sysctl -w" piece, when both halves are usable.
std::optional<std::pair<std::string, std::string>> sysctl_pair(std::string_view piece) {
  constexpr std::string_view kFlag = "-w";
  const std::size_t flag = piece.find(kFlag);
  if (flag == std::string_view::npos) return std::nullopt;
  // "sysctl -w vm.swappiness=10 || true" leaves " vm.swappiness=10 || true" here; the cut at "||"
  // and the trim give key vm.swappiness and value 10.
  std::string_view setting = piece.substr(flag + kFlag.size());
  // A second "-w" in the piece ends the first setting, so only one pair is taken per piece.
  if (const std::size_t next = setting.find(kFlag); next != std::string_view::npos) {
    setting = setting.substr(0, next);
  }
  if (const std::size_t alt = setting.find("||"); alt != std::string_view::npos) {
    setting = setting.substr(0, alt);
  }
  setting = text::trim(setting);
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = text::trim(setting.substr(0, equals));
  const std::string_view value =
      strip_all(strip_all(text::trim(setting.substr(equals + 1)), '\''), '"');
  // Only the ASCII space counts as a blank in this check.
  if (key.empty() || value.empty() || contains(key, " ") || contains(value, " ")) {
    return std::nullopt;
  }
  return std::pair{std::string(key), std::string(value)};
}

}  // namespace

std::optional<std::string> echo_pipe_value(std::string_view piece) {
  const std::size_t pipe = piece.find('|');
  if (pipe == std::string_view::npos) return std::nullopt;
  const std::string_view command = text::trim(piece.substr(0, pipe));
  if (!command.starts_with("echo")) return std::nullopt;
  // The four letters "echo" are skipped. For example, "echo 'none' | tee
  // /sys/block/nvme0n1/queue/scheduler" gives the command "echo 'none'", the word "'none'" and the
  // value "none".
  const std::string_view word = first_word(text::trim(command.substr(4)));
  const std::string_view value = strip_all(strip_all(word, '"'), '\'');
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::map<std::string, std::string> script_params(std::string_view script) {
  std::map<std::string, std::string> found;
  auto record = [&](std::string key, std::string value) {
    found[std::move(key)] = std::move(value);
  };
  auto take_piece = [&](std::string_view raw) {
    const std::string_view piece = text::trim(raw);
    if (piece.empty() || piece.front() == '#') return;
    const bool sys_block = contains(piece, "/sys/block/");
    // The two /sys/block checks are independent, so one piece can record both keys.
    if (sys_block && contains(piece, "nr_requests")) {
      if (auto value = echo_pipe_value(piece)) record("nvme_nr_requests", std::move(*value));
    }
    if (sys_block && contains(piece, "/queue/scheduler")) {
      if (auto value = echo_pipe_value(piece)) record("nvme_scheduler", std::move(*value));
    }
    // These contains tests only filter; sysctl_pair does the actual parsing.
    if (contains(piece, "sysctl") && contains(piece, "-w")) {
      if (auto pair = sysctl_pair(piece)) record(std::move(pair->first), std::move(pair->second));
    }
  };
  // Lines as the policy reads them: "\n" ends a line, with a "\r" before it.
  while (!script.empty()) {
    const std::size_t feed = script.find('\n');
    std::string_view line = script.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // "a && b && c" is handled as the pieces "a ", " b " and " c", each trimmed in take_piece.
    for (std::size_t at = line.find("&&"); at != std::string_view::npos; at = line.find("&&")) {
      take_piece(line.substr(0, at));
      line.remove_prefix(at + 2);
    }
    take_piece(line);
    if (feed == std::string_view::npos) break;
    script.remove_prefix(feed + 1);
  }
  return found;
}

void pin_script_params(std::string_view script) {
  const auto params = script_params(script);
  if (params.empty()) return;
  // Pinning is side work: a cache that cannot be saved changes nothing the
  // user sees, and the run itself succeeded.
  (void)ai::cache_file().update([&](ai::OptimizationCache& cache) {
    // Keys the script set overwrite the cache's values; all other pinned keys stay as they were.
    for (const auto& [key, value] : params) cache.pinned_params[key] = value;
  });
}

}  // namespace zuv::safety
