#include "support/winsim_machine.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace zuv::test {

using platform::path_to_utf8;

platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& args) {
  platform::ProcessSpec spec{program, args};
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kPipe;
  auto child = platform::spawn(spec);
  if (!child) throw std::runtime_error(child.error());
  auto output = (*child)->wait_with_output();
  if (!output) throw std::runtime_error(output.error());
  return *output;
}

Machine::Machine(const std::string& preset)
    : file_(dir_.path() / "machine.json"), tools_(dir_.path() / "tools") {
  if (!ZUV_TEST_WINDOWS_BUILD) {
    windir_ = std::make_unique<ScopedEnv>("windir", std::string("C:\\Windows"));
    working_dir_ = std::make_unique<ScopedCurrentDir>(dir_.path());
  }
  const auto made = run(WINSIM_EXE, {"init", path_to_utf8(file_), "--preset", preset, "--tools",
                                     path_to_utf8(tools_), "--files", path_to_utf8(dir_.path())});
  if (made.exit_code != 0) throw std::runtime_error("winsim init: " + made.err);
  state_ = std::make_unique<ScopedEnv>("ZUV_WINSIM_STATE", path_to_utf8(file_));
  tools_env_ = std::make_unique<ScopedEnv>("ZUV_WINDOWS_TOOLS", path_to_utf8(tools_));
}

void Machine::set_elevation(const std::string& answer) {
  change([&](winsim::Json& m) { m["elevation"] = answer; });
}

winsim::Json Machine::json() const {
  auto loaded = winsim::load_machine(file_);
  if (!loaded) throw std::runtime_error(loaded.error());
  return loaded->json();
}

winsim::Json Machine::settings() const {
  winsim::Json m = json();
  return winsim::Json{{"registry", m["registry"]},
                      {"services", m["services"]},
                      {"active_power_scheme", m["active_power_scheme"]},
                      {"useplatformclock", m["useplatformclock"]}};
}

winsim::Json Machine::elevations() const { return json()["elevations"]; }

void Machine::powershell(const std::string& line) const {
  const std::string program = ZUV_TEST_WINDOWS_BUILD ? "powershell.exe" : "powershell";
  const auto ran =
      run(path_to_utf8(tools_ / program), {"-NoProfile", "-NonInteractive", "-Command", line});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
}

void Machine::reboot() const {
  const auto ran = run(WINSIM_EXE, {"reboot", path_to_utf8(file_)});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
}

}  // namespace zuv::test
