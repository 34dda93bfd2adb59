#pragma once

// The fixture of tests that read and write the application's files: each test
// starts with an empty application folder of its own.

#include <gtest/gtest.h>

#include "support/app_folder.h"

namespace zuv::test {

class AppFolderTest : public ::testing::Test {
 protected:
  ScopedAppFolder folder_;
};

}  // namespace zuv::test
