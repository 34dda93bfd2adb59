#include "inspect/system_scan.h"

namespace zuv::inspect {

json::Parsed<SystemScan> deserialize_system_scan(json::Reader& reader) {
  SystemScan scan;
  if (json::Step step = json::read_nested(reader, scan); !step) {
    return tl::unexpected(std::move(step.error()));
  }
  return scan;
}

Result<SystemScan> parse_scan_json(std::string_view text) {
  // The reader's own nesting budget covers the scan's one level; values of
  // skipped keys are passed over without being built, at any depth.
  json::Reader reader(text);
  auto scan = deserialize_system_scan(reader);
  if (!scan) return error(scan.error().text());
  if (json::Step rest = reader.finish(); !rest) return error(rest.error().text());
  return std::move(*scan);
}

std::string write_system_scan(const SystemScan& scan) { return json::write_compact(scan); }

}  // namespace zuv::inspect
