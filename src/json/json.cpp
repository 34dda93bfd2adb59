#include "json/json.h"

namespace zuv::json {

Result<Value> parse_value(std::string_view text) { return read<Value>(text); }

}  // namespace zuv::json
