#pragma once

// The system scan a running program answers.

#include <gtest/gtest.h>

#include "inspect/system_scan.h"
#include "support/zuv_process.h"

namespace zuv::test {

// A failed call or an answer that is not a scan fails the test and gives an
// empty scan.
inline inspect::SystemScan scan(const ZuvProcess& zuv) {
  const Reply reply = zuv.call("scan_system");
  EXPECT_TRUE(reply.ok) << reply.error;
  auto scan = json::from_value<inspect::SystemScan>(reply.value);
  EXPECT_TRUE(scan) << scan.error();
  return scan ? *scan : inspect::SystemScan{};
}

}  // namespace zuv::test
