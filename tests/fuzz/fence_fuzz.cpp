// The code-fence stripper on any model reply or script: the answer is trimmed text taken
// from the reply, a reply without a fence is only trimmed, and a text wrapped
// in one fence comes back trimmed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/code_fence.h"
#include "text/text.h"

using zuv::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string stripped = zuv::text::strip_code_fence(reply);
  require(reply.find(stripped) != std::string_view::npos, "the answer is part of the reply");
  require(zuv::text::trim(stripped) == stripped, "the answer is trimmed");
  if (reply.find("```") == std::string_view::npos) {
    require(stripped == zuv::text::trim(reply), "a reply without a fence is only trimmed");
  }
  const std::string fenced = "```powershell\n" + std::string(reply) + "\n```";
  require(zuv::text::strip_code_fence(fenced) == zuv::text::trim(reply),
          "one fence around a text comes off");
  return 0;
}
