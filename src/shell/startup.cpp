/*
 * Starts and ends the application process. run_application clears what ended copies left behind,
 * fills the shell services the page can call, builds the configuration, then opens and runs the
 * window on the calling thread. Every way out of it goes through std::_Exit after flushing, so
 * static destructors and atexit handlers never run. Restarting spawns a detached copy of the
 * executable with the same arguments and ends this one.
 */
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "common/fill.h"
#include "core/state_file.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/elevated_runner.h"
#include "safety/rollback_store.h"
#include "shell/texts.h"
#include "shell/updater_service.h"

namespace zuv::shell {

Status start_detached(const std::filesystem::path& program, std::vector<std::string> args,
                      platform::Stdio output) {
  platform::ProcessSpec spec{platform::path_to_utf8(program), std::move(args)};
  spec.in = platform::Stdio::kNull;
  spec.out = output;
  spec.err = output;
  spec.hidden_window = false;
  auto child = platform::spawn(spec);
  // The spawned child is not kept; only a failure to spawn is reported.
  if (!child) return error(child.error());
  return {};
}

void write_start_failure(std::string_view reason) {
  const std::string text = fill(texts::kStartFailed, {reason});
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  platform::show_start_failure(text);
}

void restart_program(const std::vector<std::string>& program_args) {
  // The first argument is skipped and the rest passed on, so ["zuv", "--serve"] restarts with
  // ["--serve"]. A failed start is ignored, and this process ends with status 0 either way.
  if (auto exe = platform::current_exe_path()) {
    (void)start_detached(
        *exe,
        std::vector<std::string>(program_args.begin() + (program_args.empty() ? 0 : 1),
                                 program_args.end()),
        platform::Stdio::kInherit);
  }
  // std::_Exit does not flush stdio buffers, so stdout is flushed by hand first.
  std::fflush(stdout);
  std::_Exit(0);
}

void remove_leftovers_of_ended_processes() {
  core::remove_stale_temporaries(core::app_data_dir());
  safety::remove_stale_run_files();
  // What an earlier version left readable by others becomes the user's
  // alone; opening each folder makes the folder so.
  const auto make_private = [](const Result<platform::OwnFolder>& folder) {
    if (folder) folder->make_files_private();
  };
  make_private(core::open_app_folder({}, false));
  make_private(safety::open_rollbacks_folder(false));
  make_private(core::open_local_folder({}, false));
  if (auto run = safety::run_dir()) make_private(core::open_local_folder({run->filename()}, false));
}

namespace {

[[noreturn]] void end(int status) {
  // A null argument flushes every open output stream, which _Exit would skip.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void run_application(const std::vector<std::string>& program_args, Window& window) {
  remove_leftovers_of_ended_processes();
  ShellServices services;
  // The updater service first, then the process service.
  add_updater(services, window);
  // The answer is sent before restart_program because that call never returns.
  services.restart = [&window, program_args](dispatch::Responder respond) {
    window.close();
    respond(dispatch::answer_null());
    restart_program(program_args);
  };
  services.toggle_maximize = [&window](dispatch::Responder respond) {
    window.toggle_maximize(std::move(respond));
  };

  auto built = generate_context_on_own_thread();
  // The outer result fails when the configuration could not be built on its own thread at all;
  // that is reported as a start failure with status 1.
  if (!built) {
    write_start_failure(built.error());
    end(1);
  }
  // The inner result holds the configuration's own error, which is written as it is before ending
  // with status 101.
  if (!*built) {
    std::fprintf(stderr, "%s\n", built->error().c_str());
    end(101);
  }
  const AppContext context = std::move(**built);
  Status ran = window.open(context, services);
  // The window runs only if it opened; a failure of either step ends with status 1.
  if (ran) ran = window.run_until_closed();
  if (!ran) {
    write_start_failure(ran.error());
    end(1);
  }
  end(0);
}

}  // namespace zuv::shell
