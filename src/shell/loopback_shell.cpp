#include "shell/loopback_shell.h"

#include <cstdio>
#include <memory>

#include "config/config.h"
#include "dispatch/dispatcher.h"
#include "json/json.h"
#include "platform/console.h"
#include "shell/bridge/event_hub.h"
#include "shell/bridge/shell_calls.h"
#include "shell/page/page_files.h"
#include "shell/startup.h"
#include "shell/updater_service.h"
#include "shell/window/serial_executor.h"

namespace zuv::shell {
namespace {

HttpReply envelope(const dispatch::Answer& answer) {
  json::Writer writer(json::Writer::Style::kCompact);
  writer.begin_object();
  writer.key("ok");
  writer.boolean(answer.has_value());
  std::string text = writer.take();
  // The value is already compact JSON text: splice it in as it is.
  if (answer) {
    text += ",\"value\":" + *answer + "}";
  } else {
    json::Writer error(json::Writer::Style::kCompact);
    error.string(answer.error());
    text += ",\"error\":" + error.take() + "}";
  }
  return HttpReply{200, "application/json", std::move(text), {}};
}

}  // namespace

// The built-in hosts: the policy is part of the fixed configuration, which
// the environment does not change.
std::string shell_page_policy() {
  return page_policy(config::built_in_relay_url(), config::kMakerApiOrigin);
}

HttpReply page_reply(std::string_view path) {
  // Every page response carries the policy; the token lives only in the
  // address fragment, and no referrer may carry the address elsewhere.
  HttpReply reply{404, "", "", {}};
  reply.headers = {{"Content-Security-Policy", shell_page_policy()},
                   {"Referrer-Policy", "no-referrer"},
                   {"X-Content-Type-Options", "nosniff"}};
  auto file = find_page_file(path == "/" ? std::string_view("/index.html") : path);
  if (file) {
    reply.status = 200;
    reply.content_type = std::string(file->content_type);
    reply.body = std::move(file->body);
  }
  return reply;
}

EventHub& loopback_events() {
  static EventHub* hub = new EventHub();
  return *hub;
}

ShellServices& loopback_services() {
  static ShellServices* services = new ShellServices();
  return *services;
}

InvokeHandler make_bridge_handler() {
  // The window's thread of this shell: synchronous commands run here in the
  // order they arrived. Lives as long as the process.
  static SerialExecutor* window_thread = new SerialExecutor();
  return [](std::string command, std::string body, std::function<void(HttpReply)> reply) {
    auto args = json::parse_value(body);
    if (!args || args->as_object() == nullptr) {
      reply(HttpReply{400, "text/plain; charset=utf-8", "the body must be a JSON object", {}});
      return;
    }
    window_thread->post([command = std::move(command), args = std::move(*args),
                         reply = std::move(reply)]() mutable {
      route_call(loopback_services(), std::move(command), std::move(args),
                 [reply](dispatch::Answer answer) { reply(envelope(answer)); });
    });
  };
}

std::string LoopbackStart::page_url() const {
  return "http://127.0.0.1:" + std::to_string(server->port()) + "/#token=" + token;
}

Result<LoopbackStart> start_loopback_server(std::uint16_t port) {
  LoopbackStart started;
  started.token = new_token();
  auto server = LoopbackServer::bind(port, started.token, make_bridge_handler(),
                                     ServerRoutes{page_reply, &loopback_events()});
  if (!server) return error(server.error());
  started.server = std::move(*server);
  return started;
}

void emit_to_event_streams(std::uint64_t channel, const std::string& message) {
  loopback_events().publish(event_line(channel, message));
}

int run_loopback_shell(std::uint16_t port, const std::vector<std::string>& program_args) {
  remove_leftovers_of_ended_processes();
  ShellServices& services = loopback_services();
  // The updater first, then the process service.
  add_updater(services, emit_to_event_streams);
  services.restart = [program_args](dispatch::Responder respond) {
    respond(dispatch::answer_null());
    restart_program(program_args);
  };
  // No window here: the maximize toggle has nothing to do.
  services.toggle_maximize = [](dispatch::Responder respond) { respond(dispatch::answer_null()); };
  auto started = start_loopback_server(port);
  if (!started) {
    write_start_failure(started.error());
    return 1;
  }
  // Lines end in LF on every build: whoever reads this line parses it.
  platform::write_lf_line_ends(stdout);
  std::printf("zuv serving %s\n", started->page_url().c_str());
  std::fflush(stdout);
  started->server->serve_forever();
  return 0;
}

}  // namespace zuv::shell
