#include "core/process.h"
#include "core/fingerprint.h"
#include "core/quoting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/fixed_clock.h"
#include "support/test_env.h"

namespace zuv::core {
namespace {

class RunPowershell : public ::testing::Test {
 protected:
  test::ScopedEnv tools_{"ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR)};
  test::TempDir dir_;
};

TEST_F(RunPowershell, PassesExactlyFourArgumentsInOrder) {
  const std::string script = "args;$x = 'a b' \"c\" C:\\d\\";
  auto out = core::run_powershell(script, 10);
  ASSERT_TRUE(out);
  std::string lines = *out;
  std::erase(lines, '\r');
  EXPECT_EQ(lines, "<-NoProfile>\n<-NonInteractive>\n<-Command>\n<" + script + ">");
}

struct OutputCase {
  const char* script;
  std::optional<std::string> expected;
};

TEST_F(RunPowershell, AnswersTrimmedLossyOutputWhateverTheExitStatus) {
  const std::vector<OutputCase> cases = {
      {"say:  hola mundo \n", "hola mundo"},
      {"say: \t\n  ", std::nullopt},
      {"", std::nullopt},
      {"say:printed before failing;exit:7", "printed before failing"},
      {"exit:0", std::nullopt},
      // Latin-1 "año" and a stray continuation byte.
      {"hex:61f16f2080", "a\xEF\xBF\xBDo \xEF\xBF\xBD"},
      // U+3000 and NBSP are white space too.
      {"hex:e38080c2a07a", "z"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(core::run_powershell(c.script, 10), c.expected);
  }
}

TEST(PowershellWait, IsTheLimitInTheProgram) {
  EXPECT_EQ(powershell_wait(3), std::chrono::seconds(3));
  EXPECT_EQ(powershell_wait(10), std::chrono::seconds(10));
}

TEST_F(RunPowershell, OverdueProcessIsEndedAndAnswersNothing) {
  const auto pid_file = dir_.path() / "pid";
  const auto beat_file = dir_.path() / "beat";
  const auto kill_log = dir_.path() / "taskkill.log";
  test::ScopedEnv log("FAKE_TASKKILL_LOG", platform::path_to_utf8(kill_log));
  const std::string script = "say:never seen;pid:" + platform::path_to_utf8(pid_file) +
                             ";beat:" + platform::path_to_utf8(beat_file);

  EXPECT_EQ(core::run_powershell(script, 1), std::nullopt);

  // The ended process: the id the stand-in writes when it starts or, for one
  // ended before that, the id the Windows kill names. On Linux the kill was
  // sent before run_powershell returned, so a process that wrote no id by
  // now never writes anything again.
  std::optional<std::uint32_t> ended;
  ASSERT_TRUE(test::eventually([&] {
    if (const std::string id = test::read_file(pid_file); !id.empty()) {
      ended = static_cast<std::uint32_t>(std::stoul(id));
      return true;
    }
    if (!ZUV_TEST_WINDOWS_BUILD) return true;
    const std::string log = test::read_file(kill_log);
    if (!log.starts_with("/F /PID ") || !log.ends_with("\n")) return false;
    ended = static_cast<std::uint32_t>(std::stoul(log.substr(8)));
    return true;
  })) << "the overdue process was not ended";
  if (ended) {
    ASSERT_TRUE(test::eventually([&] { return !platform::process_is_running(*ended); }))
        << "the overdue process kept running";
  }
  // Gone, it beats no more.
  const std::size_t beats = test::read_file(beat_file).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(test::read_file(beat_file).size(), beats);

  if (ZUV_TEST_WINDOWS_BUILD) {
    // The stand-in writes its id when it starts; a process ended before that still got the kill.
    const std::string pid = test::read_file(pid_file);
    const std::string log = test::read_file(kill_log);
    if (pid.empty()) {
      EXPECT_TRUE(log.starts_with("/F /PID ")) << log;
    } else {
      EXPECT_EQ(log, "/F /PID " + pid + "\n");
    }
  }
}

TEST_F(RunPowershell, MissingPowershellAnswersNothing) {
  test::ScopedEnv tools("ZUV_WINDOWS_TOOLS", platform::path_to_utf8(dir_.path()));
  EXPECT_EQ(core::run_powershell("say:x", 5), std::nullopt);
}

TEST(EscapePsSingleQuotes, DoublesEveryKindOfSingleQuote) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"O'Brien", "O''Brien"},
      {"plain text", "plain text"},
      {"", ""},
      {"''", "''''"},
      {"it\u2019s", "it\u2019\u2019s"},
      {"\u2018a\u2019 \u201Ab\u201B", "\u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B"},
      // Neighbours of the quote block stay single.
      {"\u2017\u201C\u2014", "\u2017\u201C\u2014"},
      {"C:\\Program Files\\Zuv's\\zuv.exe", "C:\\Program Files\\Zuv''s\\zuv.exe"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(core::escape_ps_single_quotes(in), out);
  }
}

TEST(FingerprintHash, GivesTheStoredDigits) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "30406ea523c53def"},
      {"abc", "ef09e0f4895a251d"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(core::fingerprint_hash(in), out);
  }
  // Lengths around the 8-byte block edge (7 bytes plus the marker fill one block).
  for (std::size_t n = 0; n < 20; ++n) {
    std::string h = core::fingerprint_hash(std::string(n, 'x'));
    EXPECT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(core::fingerprint_hash("abcdefg"), core::fingerprint_hash("abcdefgh"));
}

TEST(NowUnixSecs, CountsWholeSecondsFrom1970) {
  constexpr std::int64_t kEpoch = 116444736000000000;
  const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {
      {kEpoch, 0},
      {kEpoch + 9'999'999, 0},
      {kEpoch + 10'000'000, 1},
      {kEpoch - 1, 0},
      {0, 0},
      {-5, 0},
      // 2026-12-15 08:00:00 UTC
      {kEpoch + 1797321600LL * 10'000'000 + 5'000'000, 1797321600},
  };
  for (const auto& [ticks, secs] : cases) {
    SCOPED_TRACE(ticks);
    auto fixed = test::FixedClock::at_ticks(ticks);
    platform::ScopedClock scoped(fixed);
    EXPECT_EQ(core::now_unix_secs(), secs);
  }
}

}  // namespace
}  // namespace zuv::core
