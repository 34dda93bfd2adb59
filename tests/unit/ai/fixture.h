#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "inspect/system_scan.h"
#include "support/test_env.h"

namespace zuv::ai::test_fixture {

inline std::string golden(const std::string& name) {
  return test::read_file(std::filesystem::path(ZUV_AI_GOLDEN_DIR) / name);
}

// The machine the prompt golden files were written for; the process tests
// hand the program the same file.
inline inspect::SystemScan desktop_scan() {
  auto scan = inspect::parse_scan_json(golden("desktop_scan.json"));
  if (!scan) throw std::runtime_error("desktop_scan.json: " + scan.error());
  return *scan;
}

}  // namespace zuv::ai::test_fixture
