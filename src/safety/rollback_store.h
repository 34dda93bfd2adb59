#pragma once

// The stored rollback scripts: "rollback_{seconds}.ps1" files in the rollbacks
// folder of the application folder. Other files there are left alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"
#include "platform/files.h"

namespace zuv::safety {

// One stored rollback script.
struct RollbackInfo {
  std::string filename;
  std::uint64_t timestamp = 0;  // the seconds in the name
  std::string date_human;       // core::utc_date_time_text of timestamp

  friend bool operator==(const RollbackInfo&, const RollbackInfo&) = default;
};

constexpr auto json_record(json::Tag<RollbackInfo>) {
  return json::record<RollbackInfo>("RollbackInfo",
                                    json::field("filename", &RollbackInfo::filename),
                                    json::field("timestamp", &RollbackInfo::timestamp),
                                    json::field("date_human", &RollbackInfo::date_human));
}

// The rollbacks folder; not created here.
[[nodiscard]] std::filesystem::path rollbacks_dir();

// The rollbacks folder held open from the roaming folder down (a link at it
// or at the application folder is refused); with `create` made when missing.
[[nodiscard]] Result<platform::OwnFolder> open_rollbacks_folder(bool create);

// The stored rollbacks, largest timestamp first (equal ones in the folder's
// listing order); an empty list when the folder cannot be read or is not the
// program's own (a link).
[[nodiscard]] std::vector<RollbackInfo> list_rollback_files();
[[nodiscard]] std::vector<RollbackInfo> list_rollback_files(const platform::OwnFolder& folder);

// A folder entry's name as a stored rollback: "rollback_", an unsigned 64-bit
// decimal number (ASCII digits, optionally after one "+"), ".ps1". Nothing for
// any other name.
[[nodiscard]] std::optional<RollbackInfo> parse_rollback_name(std::string_view name);

}  // namespace zuv::safety
