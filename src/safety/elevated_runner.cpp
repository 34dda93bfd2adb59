#include "safety/elevated_runner.h"

#include <atomic>
#include <system_error>
#include <vector>

#include "common/fill.h"
#include "core/fingerprint.h"
#include "core/process.h"
#include "core/quoting.h"
#include "core/state_file.h"
#include "platform/elevation.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "safety/texts.h"
#include "text/text.h"

namespace zuv::safety {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string quoted_path(const std::filesystem::path& path) {
  return core::escape_ps_single_quotes(platform::path_to_utf8(path));
}

std::chrono::milliseconds wait_the_limit(std::uint64_t limit_secs) {
  return std::chrono::seconds(limit_secs);
}

std::atomic<ElevationWaitRule> wait_rule{&wait_the_limit};

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::chrono::milliseconds elevation_wait(std::uint64_t limit_secs) {
  return wait_rule.load()(limit_secs);
}

void set_elevation_wait_rule(ElevationWaitRule rule) { wait_rule.store(rule); }

std::filesystem::path prepare_run_dir() {
  const std::filesystem::path base = platform::local_app_data_dir().value_or(platform::temp_dir());
  std::filesystem::path folder = base / "Zuv" / "run";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto user = platform::get_env("USERNAME");
  const std::string account =
      user && text::is_valid_utf8(*user) ? *user : std::string("%USERNAME%");
  // Narrowing is best effort: a folder that keeps wider rights still works.
  (void)core::run_console_tool("icacls", {platform::path_to_utf8(folder), "/inheritance:r",
                                          "/grant:r", fill("{}:(OI)(CI)F", {account})});
  return folder;
}

std::string run_file_tag(std::uint64_t secs) {
  static std::atomic<std::uint64_t> runs{0};
  return std::to_string(secs) + "_" + std::to_string(platform::current_process_id()) + "_" +
         std::to_string(++runs);
}

Result<std::string> hash_from_certutil_output(std::string_view output) {
  const std::string decoded = text::decode_utf8_lossy(output);
  std::string_view rest = decoded;
  const std::size_t first = rest.find('\n');
  if (first == std::string_view::npos) return error(std::string(texts::kHashFailed));
  rest.remove_prefix(first + 1);
  std::string_view line = rest.substr(0, rest.find('\n'));
  if (line.ends_with('\r') && rest.size() > line.size()) line.remove_suffix(1);
  std::string compact;
  for (char c : text::trim(line)) {
    if (c != ' ') compact.push_back(c);
  }
  std::string hash = text::to_lower(compact);
  if (hash.size() != 64 || !is_lower_hex(hash)) return error(std::string(texts::kHashFailed));
  return hash;
}

Result<std::string> sha256_file_certutil(const std::filesystem::path& file) {
  auto ran =
      core::run_console_tool("certutil", {"-hashfile", platform::path_to_utf8(file), "SHA256"});
  if (!ran) return error(fill(texts::kCertutilMissing, {ran.error()}));
  return hash_from_certutil_output(ran->out);
}

std::string elevation_wrapper_text(const std::filesystem::path& script, std::string_view hash,
                                   const std::filesystem::path& output) {
  const std::string s = quoted_path(script);
  const std::string o = quoted_path(output);
  return fill(texts::kElevationWrapper, {s, hash, o, s, o});
}

std::string elevation_launch_line(const std::filesystem::path& wrapper) {
  return fill(texts::kElevationLaunch, {quoted_path(wrapper)});
}

Result<std::string> elevated_outcome(std::int32_t code, const std::string& output,
                                     std::string_view launcher_err) {
  std::string_view content = output;
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  if (content.starts_with(texts::kTamperMarker)) return error(std::string(texts::kTampered));
  if (code == 0) return output;
  if (code == 5 || code == 1223) return error(std::string(texts::kAuthCancelled));
  return error(fill(texts::kScriptFailed,
                    {std::to_string(code), output, text::decode_utf8_lossy(launcher_err)}));
}

Result<std::string> run_elevated(const std::filesystem::path& script, std::uint64_t limit_secs,
                                 const std::string& hash) {
  return run_elevated_waiting(script, limit_secs, hash, elevation_wait(limit_secs));
}

Result<std::string> run_elevated_waiting(const std::filesystem::path& script,
                                         std::uint64_t limit_secs, const std::string& hash,
                                         std::chrono::milliseconds wait) {
  const std::string tag = run_file_tag(core::now_unix_secs());
  const std::filesystem::path folder = prepare_run_dir();
  const std::filesystem::path output = folder / ("zuv_" + tag + "_out.txt");
  const std::filesystem::path wrapper = folder / ("zuv_" + tag + "_wrap.ps1");

  if (auto written =
          platform::write_whole_file(wrapper, elevation_wrapper_text(script, hash, output));
      !written) {
    return error(fill(texts::kWrapperNotWritten, {written.error()}));
  }
  auto started =
      platform::start_elevation_launcher({"-ExecutionPolicy", "Bypass", "-NonInteractive",
                                          "-Command", elevation_launch_line(wrapper)});
  if (!started) return error(fill(texts::kLauncherMissing, {started.error()}));
  auto exited = core::await_tool(std::move(*started), wait, &platform::end_elevation_launcher);
  remove_quietly(wrapper);
  if (!exited && exited.error() == core::kTimedOut) {
    remove_quietly(output);
    return error(fill(texts::kTimedOut, {std::to_string(limit_secs / 60)}));
  }
  if (!exited) return error(fill(texts::kWaitFailed, {exited.error()}));
  const std::string text = core::read_text_file(output).value_or(std::string());
  remove_quietly(output);
  return elevated_outcome(exited->exit_code, text, exited->err);
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace zuv::safety
