/*
 * Checks when `PageLife` reports the page's life as over. It is over once no page has shown up
 * within the first wait, or once no page has been seen for the grace time. The grace is counted
 * from the last moment the page was seen present, not from when it was first missed.
 */
#include "shell/page_life.h"

#include <gtest/gtest.h>

#include <vector>

namespace zuv::shell {
namespace {

using std::chrono::seconds;

TEST(PageLife, EndsWhenThePageNeverCameOrHasBeenGoneForTheGrace) {
  struct Step {
    int at;  // seconds after the start
    bool present;
    bool over;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // First page within 60 s, gone for 5 s.
  const std::vector<Case> cases = {
      {"never came", {{0, false, false}, {59, false, false}, {60, false, true}}},
      {"came late, then stays", {{59, false, false}, {61, true, false}, {200, true, false}}},
      {"gone after a visit",
       {{1, true, false}, {2, false, false}, {5, false, false}, {6, false, true}}},
      {"a reload within the grace",
       {{1, true, false},
        {3, false, false},
        {5, true, false},
        {9, false, false},
        {10, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A default-constructed time point is the clock's epoch, and every step is measured from it.
    const PageLife::Clock::time_point start{};
    PageLife life(start, seconds(60), seconds(5));
    for (const Step& s : c.steps) {
      EXPECT_EQ(life.over(s.present, start + seconds(s.at)), s.over) << "at " << s.at;
    }
  }
}

}  // namespace
}  // namespace zuv::shell
