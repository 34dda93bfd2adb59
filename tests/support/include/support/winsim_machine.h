#pragma once

// A winsim machine for the process tests: a machine file and its tools, named
// by the environment for the program started afterwards.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace zuv::test {

// Runs a program to its end with both outputs captured. A program that cannot
// be started throws.
platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& args);

class Machine {
 public:
  // A fresh machine of one of winsim's presets ("desktop", "tuned", ...). The
  // files the preset installs are put where the program looks for them: on
  // Linux this machine's folder becomes the working folder (a Windows path
  // names one file there) and `windir` is set, for as long as the machine
  // lives; under Wine they are at their real paths.
  explicit Machine(const std::string& preset);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Edits the machine file in place: `change` gets its JSON.
  template <typename Change>
  void change(Change&& change) {
    auto done = winsim::update_machine(file_, [&](winsim::Machine& m) { change(m.json()); });
    if (!done) throw std::runtime_error(done.error());
  }

  // What the elevation prompt answers from now on.
  void set_elevation(const std::string& answer);

  [[nodiscard]] winsim::Json json() const;
  // What the machine is, without the records of what happened to it.
  [[nodiscard]] winsim::Json settings() const;
  [[nodiscard]] winsim::Json elevations() const;

  // Runs one PowerShell command line on the machine, as a base script would.
  void powershell(const std::string& line) const;
  // A restart of the machine, logon included.
  void reboot() const;

  [[nodiscard]] const std::filesystem::path& folder() const { return dir_.path(); }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  TempDir dir_;
  std::filesystem::path file_;
  std::filesystem::path tools_;
  std::unique_ptr<ScopedEnv> state_;
  std::unique_ptr<ScopedEnv> tools_env_;
  std::unique_ptr<ScopedEnv> windir_;
  std::unique_ptr<ScopedCurrentDir> working_dir_;
};

}  // namespace zuv::test
