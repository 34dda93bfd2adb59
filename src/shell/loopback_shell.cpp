#include "shell/loopback_shell.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "json/json.h"
#include "platform/console.h"
#include "shell/bridge/event_hub.h"
#include "shell/bridge/loopback_server.h"
#include "shell/bridge/page_reply.h"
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

class LoopbackShell final : public Window {
 public:
  explicit LoopbackShell(std::uint16_t port) : port_(port) {}

  Status open(const AppContext&, const ShellServices& services) override {
    services_ = &services;
    const std::string token = new_token();
    auto server =
        LoopbackServer::bind(port_, token, bridge_handler(), ServerRoutes{page_reply, &events_});
    if (!server) return error(server.error());
    server_ = std::move(*server);
    // Lines end in LF on every build: whoever reads this line parses it.
    platform::write_lf_line_ends(stdout);
    std::printf("zuv serving http://127.0.0.1:%u/#token=%s\n", unsigned{server_->port()},
                token.c_str());
    std::fflush(stdout);
    return {};
  }

  Status run_until_closed() override {
    server_->serve_forever();
    return {};
  }

  void emit(std::uint64_t channel, const std::string& message) override {
    events_.publish(event_line(channel, message));
  }

  // The page's browser is not ours to bring up.
  bool raise() override { return false; }

  // No window here: the maximize toggle has nothing to do.
  void toggle_maximize(dispatch::Responder respond) override { respond(dispatch::answer_null()); }

 private:
  InvokeHandler bridge_handler() {
    return [this](std::string command, std::string body, std::function<void(HttpReply)> reply) {
      auto args = json::parse_value(body);
      if (!args || args->as_object() == nullptr) {
        reply(HttpReply{400, "text/plain; charset=utf-8", "the body must be a JSON object", {}});
        return;
      }
      window_thread_.post([this, command = std::move(command), args = std::move(*args),
                           reply = std::move(reply)]() mutable {
        route_call(*services_, std::move(command), std::move(args),
                   [reply](dispatch::Answer answer) { reply(envelope(answer)); });
      });
    };
  }

  const std::uint16_t port_;
  const ShellServices* services_ = nullptr;
  EventHub events_;
  std::unique_ptr<LoopbackServer> server_;  // writes the events' streams
  // The window's thread of this shell: synchronous commands run here in the
  // order they arrived. Last, since its jobs answer through the server.
  SerialExecutor window_thread_;
};

}  // namespace

std::unique_ptr<Window> make_loopback_shell(std::uint16_t port) {
  return std::make_unique<LoopbackShell>(port);
}

}  // namespace zuv::shell
