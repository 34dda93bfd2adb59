#pragma once

// The page's updater: checks the release manifest, downloads the release on
// offer, verifies its minisign signature against the configured key, and only
// then installs it: Windows starts the installer, Linux replaces the running
// executable in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/http.h"
#include "platform/update_files.h"
#include "shell/updater/release.h"

namespace zuv::shell {

struct UpdaterSettings {
  std::string endpoint;  // the release manifest
  std::string pubkey;    // base64 of the minisign public-key file
  std::string current_version{kProgramVersion};
  std::string platform{platform_key()};
  platform::UpdateKind kind = platform::update_kind();
  // kReplaceProgram: the executable the release replaces.
  std::filesystem::path program;
  // kInstaller: the folder the installer is written to before it starts.
  std::filesystem::path installer_folder;
};

using HttpSend = std::function<platform::HttpResult(const platform::HttpRequest&)>;
// Receives each event as its JSON message: {"event":"Started",…}.
using UpdateEvents = std::function<void(const std::string& message)>;
// Starts the verified installer, which is held open (unchangeable) until this
// returns; the program ends after it.
using StartInstaller = std::function<Status(const std::filesystem::path& installer)>;

class Updater {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;
  // Far above any real manifest or release; what is longer is refused before
  // it is held whole.
  static constexpr std::size_t kManifestLimit = 8u << 20;
  static constexpr std::size_t kPackageLimit = 256u << 20;

  Updater(UpdaterSettings settings, HttpSend send, StartInstaller start_installer);

  // The release newer than this program, or nothing; remembered for the
  // download.
  [[nodiscard]] Result<std::optional<Release>> check();

  // Downloads the release of the last check (Started, a Progress per chunk,
  // Finished), verifies it, then installs it. A package that does not verify
  // is never written where it could run.
  [[nodiscard]] Status download_and_install(const UpdateEvents& events);

 private:
  [[nodiscard]] Status install(const Release& release, const std::string& package);

  UpdaterSettings settings_;
  HttpSend send_;
  StartInstaller start_installer_;
  std::mutex mutex_;
  std::optional<Release> pending_;
};

// The Started, Progress and Finished messages.
[[nodiscard]] std::string started_event(std::optional<std::uint64_t> content_length);
[[nodiscard]] std::string progress_event(std::uint64_t chunk_length);
[[nodiscard]] std::string finished_event();

}  // namespace zuv::shell
