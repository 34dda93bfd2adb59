#include "support/test_env.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace zuv::test {

std::uint32_t ended_process_id() {
  ScopedEnv tools("ZUV_WINDOWS_TOOLS", std::string(ZUV_TEST_FAKE_TOOLS_DIR));
  platform::ProcessSpec spec;
  spec.program = "powershell";
  spec.args = {"-NoProfile", "-NonInteractive", "-Command", "exit:0"};
  spec.in = platform::Stdio::kNull;
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kPipe;
  auto child = platform::spawn(spec);
  if (!child) throw std::runtime_error("the stand-in powershell did not start: " + child.error());
  const std::uint32_t pid = (*child)->pid();
  if (auto ended = (*child)->wait_with_output(); !ended) throw std::runtime_error(ended.error());
  return pid;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  path_ = platform::temp_dir() / ("zuv-test-" + std::to_string(platform::current_process_id()) +
                                  "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(platform::get_env(name_)) {
  platform::set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env(name_, previous_); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
}

}  // namespace zuv::test
