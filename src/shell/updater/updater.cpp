/*
 * Runs the update flow. check fetches the manifest and keeps the release only if it is newer than
 * the running version. download_and_install later takes that kept release, downloads its package,
 * verifies its minisign signature and installs it. HTTP goes through the injected send function
 * and an installer is started through the injected starter. The pending release is the only state
 * the two calls share, guarded by a mutex, so a check must find a newer release before an install
 * can start.
 */
#include "shell/updater/updater.h"

#include "platform/environment.h"
#include "platform/update_files.h"
#include "shell/updater/minisign.h"

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// `too_large` is the text for a body over its limit.
std::string http_failure(const platform::HttpError& e, const char* too_large) {
  // A body over its limit gets the caller's own text; every other failure carries the client's
  // description.
  if (e.failure == platform::HttpFailure::kTooLarge) return too_large;
  return "the update server could not be reached: " + e.description;
}

// The file name at the end of the release's address.
std::string file_name(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Empty names, dot names and names with characters Windows forbids in file names fall back to
  // "zuv-update".
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\:*?\"<>|") != std::string::npos) {
    return "zuv-update";
  }
  return name;
}

}  // namespace

std::string started_event(std::optional<std::uint64_t> content_length) {
  // A missing length is written as JSON null.
  return R"({"event":"Started","data":{"contentLength":)" +
         (content_length ? std::to_string(*content_length) : std::string("null")) + "}}";
}

std::string progress_event(std::uint64_t chunk_length) {
  return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(chunk_length) + "}}";
}

std::string finished_event() { return R"({"event":"Finished"})"; }

Updater::Updater(UpdaterSettings settings, HttpSend send, StartInstaller start_installer)
    : settings_(std::move(settings)),
      send_(std::move(send)),
      start_installer_(std::move(start_installer)) {}

Result<std::optional<Release>> Updater::check() {
  platform::HttpRequest request;
  request.url = settings_.endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.total_limit = seconds(30);
  request.connect_limit = seconds(10);
  request.follow_redirects = true;
  request.body_limit = kManifestLimit;
  auto reply = send_(request);
  if (!reply) return error(http_failure(reply.error(), "the update manifest is larger than 8 MiB"));
  // A 204 answer means no release is offered, and pending_ is left as it was.
  if (reply->status == 204) return std::optional<Release>();
  if (reply->status != 200) {
    return error("the update manifest answered HTTP " + std::to_string(reply->status));
  }
  auto release = parse_manifest(reply->body, settings_.platform);
  if (!release) return error(release.error());
  auto newer = is_newer(*release, settings_.current_version);
  if (!newer) return error(newer.error());
  std::lock_guard<std::mutex> lock(mutex_);
  // A release that is not newer clears pending_. A later install then fails until a check finds a
  // newer release.
  pending_ = *newer ? std::optional<Release>(*release) : std::nullopt;
  return pending_;
}

Status Updater::download_and_install(const UpdateEvents& events) {
  std::optional<Release> release;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The release is copied under the lock, so a concurrent check may replace pending_ without
    // affecting this download.
    release = pending_;
  }
  if (!release) return error("there is no update to install: check for one first");
  // The key and the signature are parsed before the download, so a bad setting or signature fails
  // without fetching the package.
  auto key = parse_updater_pubkey(settings_.pubkey);
  if (!key) return error(key.error());
  auto signature = parse_signature(release->signature);
  if (!signature) return error(signature.error());

  platform::HttpRequest request;
  request.url = release->url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.total_limit = seconds(15 * 60);
  request.connect_limit = seconds(10);
  request.follow_redirects = true;
  request.body_limit = kPackageLimit;
  auto reply = send_(request);
  if (!reply)
    return error(http_failure(reply.error(), "the update package is larger than 256 MiB"));
  if (reply->status != 200) {
    return error("the update download answered HTTP " + std::to_string(reply->status));
  }
  // The blocking client hands the package over whole; the page still sees
  // its size and each chunk of it.
  const std::string& package = reply->body;
  events(started_event(package.size()));
  // Example: a package of two and a half chunks gives progress events of kChunk, kChunk and half
  // of kChunk. All these events come before the signature check, so Finished does not mean the
  // package is valid.
  for (std::size_t at = 0; at < package.size(); at += kChunk) {
    events(progress_event(std::min(kChunk, package.size() - at)));
  }
  events(finished_event());

  // Nothing is written to disk unless the signature verifies.
  if (Status verified = verify_minisign(*key, *signature, package); !verified) return verified;
  return install(*release, package);
}

Status Updater::install(const Release& release, const std::string& package) {
  if (settings_.kind == platform::UpdateKind::kInstaller) {
    // The installer runs with administrator rights: it is written where only
    // administrators can change it and held open, unchangeable, until it has
    // started.
    const std::string name = file_name(release.url);
    auto held = platform::write_held_installer(settings_.installer_folder, name, package);
    if (!held) {
      return error("the update could not be written to " +
                   platform::path_to_utf8(settings_.installer_folder / name) + ": " + held.error());
    }
    return start_installer_((*held)->path());
  }
  // When the write step fails, the error names the program path with ".update" appended. Any other
  // step's error names the program path and adds the platform's description.
  auto replaced = platform::replace_executable(settings_.program, package);
  if (!replaced) {
    if (replaced.error().step == platform::ReplaceStep::kWrite) {
      return error("the update could not be written to " +
                   platform::path_to_utf8(fs::path(settings_.program).concat(".update")));
    }
    return error("the update could not replace " + platform::path_to_utf8(settings_.program) +
                 ": " + replaced.error().description);
  }
  return {};
}

}  // namespace zuv::shell
