#include "app/commands.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/store.h"
#include "app/texts.h"
#include "common/fill.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuv::app {
namespace {

using dispatch::Answer;
using dispatch::Args;

// Whether the name holds a C0 or C1 control character or DEL. A NUL would
// cut the name the system sees short of the one answered.
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// A refused name yields the reason shown inside the report error text.
std::optional<std::string_view> refuse_report_name(std::string_view name) {
  if (name.empty()) return texts::kReportNameEmpty;
  if (name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos) {
    return texts::kReportNameNotBare;
  }
  if (has_control_character(name)) return texts::kReportNameControl;
  if (platform::names_a_device(name)) return texts::kReportNameDevice;
  return std::nullopt;
}

// A name in the profile folder that the program refuses to write through: a
// link, or a second name of another file. The rename below would replace
// either without touching what it leads to, but the report is not put where
// another program chose. Opening the file as the program's own reads do
// tells a second name without reading a byte of the old report.
Status refuse_planted_report(const std::filesystem::path& target) {
  switch (platform::entry_type(target)) {
    case platform::EntryType::kLink:
      return error(std::string(platform::kNotARegularFile));
    case platform::EntryType::kFile: {
      auto opened = platform::read_whole_file(target, {.own_file_only = true, .max_bytes = 0});
      if (!opened && opened.error() == platform::kSeveralNames) return unexpected(opened.error());
      return {};
    }
    default:
      return {};
  }
}

// The report goes to a temporary beside it and takes the name only once it is
// whole, so a full disk or any other failed write leaves the old report of
// that name as it was. The temporary is written as every file of the program
// is (no link followed, no second name) and removed when a step fails; the
// rename replaces the name itself, never what a link there leads to.
Status write_report(const std::filesystem::path& target, std::string_view content) {
  if (auto planted = refuse_planted_report(target); !planted) return planted;
  static std::atomic<std::uint64_t> counter{0};
  const std::filesystem::path temporary =
      target.parent_path() / ("zuv_report_" + std::to_string(platform::current_process_id()) + "_" +
                              std::to_string(counter++) + ".tmp");
  return platform::replace_file(target, temporary, content);
}

}  // namespace

Answer get_sessions(const Args& /*args*/) {
  std::vector<Session> sessions = store_file().load().sessions;
  std::reverse(sessions.begin(), sessions.end());
  return dispatch::answer(sessions);
}

Answer save_session(const Args& args) {
  auto session = args.required<Session>("session");
  if (!session) return error(session.error());
  return dispatch::answer_done(store_file().update([&](Store& store) {
    store.sessions.push_back(std::move(*session));
    if (store.sessions.size() > kSessionLimit) {
      store.sessions.erase(store.sessions.begin(),
                           store.sessions.end() - static_cast<std::ptrdiff_t>(kSessionLimit));
    }
  }));
}

Answer clear_sessions(const Args& /*args*/) {
  return dispatch::answer_done(store_file().update([](Store& store) { store.sessions.clear(); }));
}

Answer export_report(const Args& args) {
  auto content = args.required<std::string>("content");
  if (!content) return error(content.error());
  auto filename = args.required<std::string>("filename");
  if (!filename) return error(filename.error());

  const auto profile = platform::user_profile_dir();
  if (!profile) return error(std::string(texts::kNoHomeFolder));
  // Only a bare name: the report must land directly in the profile folder.
  if (auto reason = refuse_report_name(*filename)) {
    return error(fill(texts::kReportFailed, {*reason}));
  }
  const std::filesystem::path target = *profile / platform::path_from_utf8(*filename);
  if (auto written = write_report(target, *content); !written) {
    return error(fill(texts::kReportFailed, {written.error()}));
  }
  return dispatch::answer(platform::path_to_utf8(target));
}

Answer get_corvel_opt_in(const Args& /*args*/) {
  return dispatch::answer(store_file().load().corvel_opt_in);
}

Answer set_corvel_opt_in(const Args& args) {
  auto value = args.required<bool>("value");
  if (!value) return error(value.error());
  const bool consent = *value;
  if (auto saved = store_file().update([&](Store& store) { store.corvel_opt_in = consent; });
      !saved) {
    return error(saved.error());
  }
  return dispatch::answer(std::string(consent ? texts::kCorvelOn : texts::kCorvelOff));
}

}  // namespace zuv::app
