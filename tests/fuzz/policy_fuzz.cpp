// The script policy on any script: it never crashes, every hit names a line of
// the script, and because each line is judged alone, a line that hits keeps
// exactly its hits (moved by the lines put before it) when other lines are
// added around the script.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "policy/policy.h"

using zuv::fuzz::require;
namespace policy = zuv::policy;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines as PowerShell counts them: "\r\n", "\n" and a lone "\r" each end one.
std::size_t line_count(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      ++n;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return n + (!text.empty() && !text.ends_with('\n') && !text.ends_with('\r'));
}

// Lines of their own: every one ends with a line break.
std::string as_lines(std::string text) {
  if (!text.empty() && !text.ends_with('\n')) text.push_back('\n');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Never empty, so the script's first line is never the first of the whole.
  const std::string before = as_lines(in.ConsumeRandomLengthString(256) + "\n");
  const std::string after = in.ConsumeRandomLengthString(256);
  const std::string script = as_lines(in.ConsumeBytesAsString(in.remaining_bytes()));

  const auto alone = policy::check_script_policy(script);
  const std::size_t lines = line_count(script);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    require(alone[i].line < lines, "a hit names a line of the script");
    require(i == 0 || alone[i - 1].line <= alone[i].line, "hits are ordered by line");
  }
  require(policy::format_violations(alone).size() == alone.size(), "one text per hit");

  const std::size_t shift = line_count(before);
  // One byte-order mark opens a script and is not part of its first line; in
  // the middle of a longer script it stays, so it goes before framing.
  const std::string body =
      script.starts_with(kByteOrderMark) ? script.substr(kByteOrderMark.size()) : script;
  const auto framed = policy::check_script_policy(before + body + after);
  std::vector<policy::PolicyViolation> own;
  for (const auto& hit : framed) {
    if (hit.line >= shift && hit.line < shift + lines) own.push_back(hit);
  }
  require(own.size() == alone.size(), "the script's lines hit as often among other lines");
  for (std::size_t i = 0; i < own.size(); ++i) {
    require(own[i].code == alone[i].code && own[i].line == alone[i].line + shift,
            "each hit stays on its line with its rule");
  }
  return 0;
}
