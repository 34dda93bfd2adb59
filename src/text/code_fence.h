#pragma once

// The Markdown code fence a model puts around the script or reply it writes.

#include <string>
#include <string_view>

namespace zuv::text {

// The text inside a code fence: what lies between the line feed that ends the
// first line holding "```" and the last "```" after it, trimmed of Unicode
// white space (the opening line's language tag and the text around the fence
// are dropped). Without a line feed after the first fence, or without a fence
// after that line, the whole text trimmed.
[[nodiscard]] std::string strip_code_fence(std::string_view text);

}  // namespace zuv::text
