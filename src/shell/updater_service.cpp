#include "shell/updater_service.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/config.h"
#include "core/runtime.h"
#include "core/state_file.h"
#include "platform/environment.h"
#include "platform/update_files.h"
#include "shell/startup.h"
#include "shell/updater/updater.h"

namespace zuv::shell {
namespace {

Status start_installer(const std::filesystem::path& installer) {
  auto started = start_detached(installer, {}, platform::Stdio::kNull);
  if (!started) return error("the installer could not start: " + started.error());
  return {};
}

}  // namespace

void add_updater(ShellServices& services, Window& window) {
  UpdaterSettings settings;
  settings.endpoint = config::update_endpoint();
  settings.pubkey = std::string(config::kUpdaterPublicKey);
  settings.program = platform::current_exe_path().value_or(std::filesystem::path());
  // The installer waits in the program's own local folder until it starts.
  auto local = core::local_app_dir();
  settings.installer_folder = local ? *local / "updates" : std::filesystem::path();
  auto updater =
      std::make_shared<Updater>(std::move(settings), platform::http_send, start_installer);

  services.updater_check = [updater](dispatch::Responder respond) {
    core::runtime().spawn([updater, respond = std::move(respond)] {
      auto found = updater->check();
      if (!found) return respond(error(found.error()));
      respond(offer_json(*found));
    });
  };
  services.updater_download_and_install = [updater, &window](std::uint64_t channel,
                                                             dispatch::Responder respond) {
    core::runtime().spawn([updater, &window, channel, respond = std::move(respond)] {
      Status done = updater->download_and_install(
          [&](const std::string& message) { window.emit(channel, message); });
      if (!done) return respond(error(done.error()));
      if (platform::update_kind() != platform::UpdateKind::kInstaller) {
        // The program is replaced in place; the window stays until the restart.
        return respond(dispatch::answer_null());
      }
      // The installer replaces the program: nothing of it may stay running,
      // its window first. Every state file is already on disk, so ending here
      // loses nothing.
      window.close();
      respond(dispatch::answer_null());
      std::fflush(stdout);
      std::_Exit(0);
    });
  };
}

}  // namespace zuv::shell
