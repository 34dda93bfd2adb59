#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/state_file.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "safety/elevated_runner.h"
#include "shell/updater_service.h"

namespace zuv::shell {

void restart_program(const std::vector<std::string>& program_args) {
  if (auto exe = platform::current_exe_path()) {
    platform::ProcessSpec spec{
        platform::path_to_utf8(*exe),
        std::vector<std::string>(program_args.begin() + (program_args.empty() ? 0 : 1),
                                 program_args.end())};
    spec.out = platform::Stdio::kInherit;
    spec.err = platform::Stdio::kInherit;
    spec.hidden_window = false;
    (void)platform::spawn(spec);
  }
  std::fflush(stdout);
  std::_Exit(0);
}

void remove_leftovers_of_ended_processes() {
  core::remove_stale_temporaries(core::app_data_dir());
  safety::remove_stale_run_files();
}

int run_application(const std::vector<std::string>& program_args, const OpenWindow& open_window,
                    ChannelEmit emit) {
  remove_leftovers_of_ended_processes();
  ShellServices services;
  // The updater service first, then the process service.
  add_updater(services, std::move(emit));
  services.restart = [program_args](dispatch::Responder respond) {
    respond(dispatch::answer_null());
    restart_program(program_args);
  };

  auto built = generate_context_on_own_thread();
  if (!built) {
    std::fprintf(stderr, "Error arrancando Zuv: %s\n", built.error().c_str());
    return 1;
  }
  if (!*built) {
    std::fprintf(stderr, "%s\n", built->error().c_str());
    return 101;
  }
  const AppContext context = std::move(**built);
  if (Status started = open_window(context, services); !started) {
    std::fprintf(stderr, "Error arrancando Zuv: %s\n", started.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace zuv::shell
