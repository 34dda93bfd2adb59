#include "safety/applied_state.h"
#include "safety/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state_file.h"
#include "support/app_folder_test.h"
#include "support/test_env.h"

namespace zuv::safety {
namespace {

namespace fs = std::filesystem;

using SafetyFiles = test::AppFolderTest;

TEST_F(SafetyFiles, LieInTheApplicationFolder) {
  EXPECT_EQ(applied_state_file().path(), folder_.app_folder() / "applied_state.json");
  EXPECT_EQ(journal_file().path(), folder_.app_folder() / "journal.json");
  EXPECT_FALSE(fs::exists(folder_.app_folder()));
}

TEST_F(SafetyFiles, AppliedStateLaterKeysMayBeAbsent) {
  AppliedState first_eight;
  first_eight.timestamp = 1700000000;
  first_eight.cpu_governor = "balanced";
  first_eight.swappiness = 50;
  first_eight.dirty_ratio = 20;
  first_eight.dirty_background_ratio = 10;
  first_eight.hugepages = "madvise";
  first_eight.numa_balancing = "0";
  first_eight.nr_requests = 64;
  AppliedState all = first_eight;
  all.visual_effects = "performance";
  all.network_throttling = "unlimited";
  all.gpu_hw_scheduling = "on";
  all.menu_show_delay = 200;
  all.hpet_disabled = true;
  all.gamedvr_enabled = true;
  all.sysmain_running = true;
  all.telemetry_level = 1;
  struct Case {
    const char* name;
    std::string text;
    std::optional<AppliedState> expected;
  };
  const std::vector<Case> cases = {
      {"object of the first eight",
       R"({"timestamp":1700000000,"cpu_governor":"balanced","swappiness":50,"dirty_ratio":20,)"
       R"("dirty_background_ratio":10,"hugepages":"madvise","numa_balancing":"0","nr_requests":64})",
       first_eight},
      {"array of the first eight", R"([1700000000,"balanced",50,20,10,"madvise","0",64])",
       first_eight},
      {"array of all sixteen",
       R"([1700000000,"balanced",50,20,10,"madvise","0",64,"performance","unlimited","on",200,)"
       R"(true,true,true,1])",
       all},
      {"array of seven", R"([1700000000,"balanced",50,20,10,"madvise","0"])", std::nullopt},
      {"without nr_requests",
       R"({"timestamp":1700000000,"cpu_governor":"balanced","swappiness":50,"dirty_ratio":20,)"
       R"("dirty_background_ratio":10,"hugepages":"madvise","numa_balancing":"0"})",
       std::nullopt},
      {"swappiness beyond 8 bits", R"([1700000000,"balanced",256,20,10,"madvise","0",64])",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(applied_state_file().path(), c.text);
    EXPECT_EQ(applied_state_file().read(), c.expected);
  }

  ASSERT_TRUE(applied_state_file().save(all));
  EXPECT_EQ(test::read_file(applied_state_file().path()),
            "{\n  \"timestamp\": 1700000000,\n  \"cpu_governor\": \"balanced\",\n"
            "  \"swappiness\": 50,\n  \"dirty_ratio\": 20,\n  \"dirty_background_ratio\": 10,\n"
            "  \"hugepages\": \"madvise\",\n  \"numa_balancing\": \"0\",\n  \"nr_requests\": 64,\n"
            "  \"visual_effects\": \"performance\",\n  \"network_throttling\": \"unlimited\",\n"
            "  \"gpu_hw_scheduling\": \"on\",\n  \"menu_show_delay\": 200,\n"
            "  \"hpet_disabled\": true,\n  \"gamedvr_enabled\": true,\n"
            "  \"sysmain_running\": true,\n  \"telemetry_level\": 1\n}");
  EXPECT_EQ(applied_state_file().read(), all);
}

TEST_F(SafetyFiles, JournalStatesAreReadByTheirExactNames) {
  struct Case {
    std::string state;
    std::optional<TransactionState> expected;
  };
  const std::vector<Case> cases = {
      {R"("Planned")", TransactionState::kPlanned},
      {R"("Applied")", TransactionState::kApplied},
      {R"("Verified")", TransactionState::kVerified},
      {R"("RolledBack")", TransactionState::kRolledBack},
      {R"("RollbackFailed")", TransactionState::kRollbackFailed},
      {R"({"RolledBack":null})", TransactionState::kRolledBack},
      {R"( { "Applied" : null } )", TransactionState::kApplied},
      {R"("planned")", std::nullopt},
      {R"("ROLLEDBACK")", std::nullopt},
      {R"({"Planned":1})", std::nullopt},
      {R"({"Planned":null,"Applied":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    test::write_file(journal_file().path(), R"({"transactions":[{"ts":5,"state":)" + c.state +
                                                R"(,"rollback_filename":"rollback_5.ps1"}]})");
    auto journal = journal_file().read();
    if (c.expected) {
      ASSERT_TRUE(journal);
      ASSERT_EQ(journal->transactions.size(), 1U);
      EXPECT_EQ(journal->transactions[0].state, *c.expected);
      EXPECT_EQ(journal->transactions[0].note, std::nullopt);
    } else {
      EXPECT_EQ(journal, std::nullopt);
    }
  }
  test::write_file(journal_file().path(),
                   R"({"transactions":[[5,"Verified","r.ps1","n"],[6,"Planned","s"]]})");
  auto journal = journal_file().read();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->transactions,
            (std::vector<Transaction>{{5, TransactionState::kVerified, "r.ps1", "n"},
                                      {6, TransactionState::kPlanned, "s", std::nullopt}}));
  EXPECT_EQ(transaction_state_name(TransactionState::kRollbackFailed), "RollbackFailed");
}

}  // namespace
}  // namespace zuv::safety
