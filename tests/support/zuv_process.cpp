#include "support/zuv_process.h"

#include <stdexcept>

#include "platform/environment.h"
#include "support/http_client.h"

namespace zuv::test {

namespace fs = std::filesystem;

ZuvProcess::ZuvProcess(const std::string& exe) { start(home_.path(), true, exe); }

ZuvProcess::ZuvProcess(SharingFoldersWith sharing) {
  start(sharing.first.home(), false, sharing.first.exe_);
}

ZuvProcess::ZuvProcess(OnPort on) { start(home_.path(), true, ZUV_TEST_PROGRAM_EXE, on.port); }

bool ZuvProcess::folders_from_system() const {
  return ZUV_TEST_WINDOWS_BUILD && exe_ == ZUV_TEST_ZUV_EXE;
}

void ZuvProcess::start(const fs::path& home_path, bool clear_app_dir, const std::string& exe,
                       std::uint16_t port) {
  home_path_ = home_path;
  exe_ = exe;
  const auto in_home = [&](const char* name) { return platform::path_to_utf8(home_path / name); };
  fs::create_directories(home_path / "tmp");
  fs::create_directories(home_path / "local");
  env_[0] = std::make_unique<ScopedEnv>("HOME", platform::path_to_utf8(home_path));
  env_[1] = std::make_unique<ScopedEnv>("XDG_DATA_HOME", in_home("data"));
  env_[2] = std::make_unique<ScopedEnv>("TMPDIR", in_home("tmp"));
  env_[3] = std::make_unique<ScopedEnv>("LOCALAPPDATA", in_home("local"));
  // What the test build takes on Windows, where the system's folders ignore
  // the variables above; the temporary folder follows TMP and TEMP there.
  env_[4] = std::make_unique<ScopedEnv>("APPDATA", in_home("data"));
  env_[5] = std::make_unique<ScopedEnv>("USERPROFILE", platform::path_to_utf8(home_path));
  env_[6] = std::make_unique<ScopedEnv>("TMP", in_home("tmp"));
  env_[7] = std::make_unique<ScopedEnv>("TEMP", in_home("tmp"));
  if (clear_app_dir) {
    std::error_code ec;
    fs::remove_all(app_dir(), ec);
  }

  platform::ProcessSpec spec{exe, {"--serve"}};
  if (port != 0) spec.args.insert(spec.args.end(), {"--port", std::to_string(port)});
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kInherit;
  // No child gets the key from our environment; the program under test is
  // started as its user would start it, so a key set here reaches it.
  if (auto key = platform::get_env(std::string(platform::kApiKeyVariable))) {
    spec.extra_env.push_back(std::string(platform::kApiKeyVariable) + "=" + *key);
  }
  auto child = platform::spawn(spec);
  if (!child) throw std::runtime_error(child.error());
  child_ = std::move(*child);

  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto some = child_->read_out_some();
    if (!some || some->empty()) throw std::runtime_error("zuv ended before serving");
    line += *some;
  }
  // The line ends in LF on both builds; a CR would stay in the token.
  line.resize(line.find('\n'));
  const std::string prefix = "zuv serving http://127.0.0.1:";
  const std::size_t slash = line.find("/#token=");
  if (!line.starts_with(prefix) || slash == std::string::npos) {
    throw std::runtime_error("unexpected first line: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size(), slash - prefix.size())));
  token_ = line.substr(slash + 8);
}

ZuvProcess::~ZuvProcess() {
  if (child_) {
    platform::kill_process(child_->pid());
    (void)child_->wait_with_output();
  }
}

fs::path ZuvProcess::app_dir() const {
  if (folders_from_system()) return *platform::detail::system_roaming_app_data_dir() / "Zuv";
  return home_path_ / "data" / "Zuv";
}

fs::path ZuvProcess::local_dir() const {
  if (folders_from_system()) return *platform::detail::system_local_app_data_dir();
  return home_path_ / "local";
}

fs::path ZuvProcess::profile_dir() const {
  if (folders_from_system()) return *platform::detail::system_user_profile_dir();
  return home_path_;
}

std::uint32_t ZuvProcess::pid() const { return child_->pid(); }

Reply ZuvProcess::call(const std::string& command, const std::string& args_json,
                       std::optional<std::chrono::milliseconds> limit) const {
  const std::string target = "/invoke/" + command;
  const std::string bearer = "Bearer " + token_;
  auto res = limit
                 ? raw_http_exchange(port_,
                                     "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                         std::to_string(port_) + "\r\nAuthorization: " + bearer +
                                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(args_json.size()) + "\r\n\r\n" + args_json,
                                     *limit)
                 : http_request(port_, "POST", target, args_json, {{"Authorization", bearer}});
  if (!res) throw std::runtime_error(command + ": " + res.error());
  Reply reply;
  reply.status = res->status;
  if (reply.status != 200) return reply;
  auto body = json::parse_value(res->body);
  if (!body) throw std::runtime_error("unreadable answer: " + res->body);
  const json::Value* ok = body->find("ok");
  reply.ok = ok != nullptr && ok->as_bool() != nullptr && *ok->as_bool();
  if (reply.ok) {
    reply.value = *body->find("value");
  } else {
    reply.error = *body->find("error")->as_string();
  }
  return reply;
}

}  // namespace zuv::test
