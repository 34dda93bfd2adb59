#include "core/process.h"
#include "core/fingerprint.h"
#include "core/quoting.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

TEST_F(RunPowershell, NoChildSeesTheApiKey) {
  // Any spelling: on Windows it is the same variable.
  for (const char* name : {"ANTHROPIC_API_KEY", "anthropic_api_key"}) {
    SCOPED_TRACE(name);
    test::ScopedEnv key(name, "sk-ant-secret");
    test::ScopedEnv other("ZUV_TEST_PASSED_ON", "kept");
    EXPECT_EQ(
        core::run_powershell(std::string("env:") + name + ";say:|;env:ZUV_TEST_PASSED_ON", 30),
        "<unset>|kept");
  }
}

// Whether `pid` still names the child this process started, though it may
// have ended: on POSIX it is not reaped, on Windows a handle keeps it.
bool child_is_held(std::uint32_t pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  ::CloseHandle(process);
  return true;
#else
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == static_cast<pid_t>(pid);
#endif
}

TEST_F(RunPowershell, AnEndedChildIsHeldUntilItsWaiterLetsItGo) {
  platform::ProcessSpec spec;
  spec.program = "powershell";
  spec.args = {"-NoProfile", "-NonInteractive", "-Command", "exit:3"};
  auto child = platform::spawn(spec);
  ASSERT_TRUE(child);
  const std::uint32_t pid = (*child)->pid();
  bool held = false;
  auto ended = (*child)->wait_holding([&] {
    held = child_is_held(pid);
#ifndef _WIN32
    // Ended, not merely still running.
    siginfo_t info{};
    held = held &&
           ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_code == CLD_EXITED;
#endif
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 3);
  EXPECT_TRUE(held);
}

// A child whose end the test decides. Its wait answers once it has ended and
// the test lets the answer go (`answer`); it counts as let go as soon as its
// wait no longer holds it.
class ScriptedChild final : public platform::Child {
 public:
  explicit ScriptedChild(std::uint32_t pid) : pid_(pid) {}
  [[nodiscard]] std::uint32_t pid() const override { return pid_; }
  [[nodiscard]] Result<std::string> read_out_some() override { return std::string(); }
  [[nodiscard]] Result<platform::ProcessOutput> wait_holding(
      const std::function<void()>& before_release) override {
    {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [&] { return ended_; });
    }
    if (before_release) before_release();
    {
      std::unique_lock<std::mutex> lock(lock_);
      released_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return answered_; });
    }
    return platform::ProcessOutput{};
  }
  void end() {
    set([&] { ended_ = true; });
  }
  void answer() {
    set([&] { answered_ = true; });
  }
  [[nodiscard]] bool released() {
    std::lock_guard<std::mutex> lock(lock_);
    return released_;
  }
  [[nodiscard]] bool wait_released() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
  }

 private:
  void set(const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(lock_);
    change();
    changed_.notify_all();
  }
  std::uint32_t pid_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool released_ = false;
  bool answered_ = false;
};

// What the fake ending sees: every id it was handed and whether, at that
// moment, the child of that id was still held.
struct EndingRecord {
  ScriptedChild* target = nullptr;
  bool end_target_meanwhile = false;
  bool start_an_ending = false;     // like taskkill, the ending is a process
  ScriptedChild* ending = nullptr;  // that process, once started
  std::vector<std::uint32_t> ids;
  bool handed_a_released_child = false;
};
EndingRecord g_ending;

std::unique_ptr<platform::Child> record_ending(std::uint32_t pid) {
  g_ending.ids.push_back(pid);
  if (g_ending.target->released()) g_ending.handed_a_released_child = true;
  // The child ends on its own just as the ending gets under way.
  if (g_ending.end_target_meanwhile) g_ending.target->end();
  if (!g_ending.start_an_ending) return nullptr;
  auto ending = std::make_unique<ScriptedChild>(1);
  g_ending.ending = ending.get();
  return ending;
}

TEST(AwaitTool, AChildThatEndedAtItsLimitIsNotEnded) {
  // The child has ended and its waiter lets it go before the deadline (where
  // the machine lets the waiter start in time), but its answer comes only
  // after: the time-out must not end its id, which may already name another
  // process. In either order the ending is handed only a child still held.
  auto owned = std::make_unique<ScriptedChild>(4242);
  ScriptedChild& child = *owned;
  g_ending = EndingRecord{};
  g_ending.target = &child;
  child.end();
  auto result = await_tool(std::move(owned), std::chrono::milliseconds(200), &record_ending);
  child.answer();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTimedOut);
  EXPECT_FALSE(g_ending.handed_a_released_child);
}

TEST(AwaitTool, AChildIsHeldUntilItsEndingHasFinished) {
  auto owned = std::make_unique<ScriptedChild>(4243);
  ScriptedChild& child = *owned;
  g_ending = EndingRecord{};
  g_ending.target = &child;
  g_ending.end_target_meanwhile = true;
  g_ending.start_an_ending = true;
  auto result = await_tool(std::move(owned), std::chrono::milliseconds(50), &record_ending);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kTimedOut);
  ASSERT_EQ(g_ending.ids, std::vector<std::uint32_t>{4243});
  EXPECT_FALSE(g_ending.handed_a_released_child);
  // The child has ended, but the ending (taskkill, say) has not finished: the
  // id must stay the child's until it has.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(child.released());
  g_ending.ending->end();
  g_ending.ending->answer();
  EXPECT_TRUE(child.wait_released());
  child.answer();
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
