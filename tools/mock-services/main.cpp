// mock-services: serves the program's remote services on 127.0.0.1 until it
// receives SIGINT or SIGTERM.
//
//   mock-services [--port N] [--relay-path PATH] [--relay-header NAME:VALUE]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mock_server.h"

int main(int argc, char** argv) {
  mock::Settings settings;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--relay-path" && i + 1 < argc) {
      settings.relay_path = argv[++i];
    } else if (arg == "--relay-header" && i + 1 < argc) {
      const std::string header = argv[++i];
      auto colon = header.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "mock-services: --relay-header wants NAME:VALUE\n");
        return 2;
      }
      settings.relay_header_name = header.substr(0, colon);
      settings.relay_header_value = header.substr(colon + 1);
    } else {
      std::fprintf(stderr,
                   "usage: mock-services [--port N] [--relay-path PATH] "
                   "[--relay-header NAME:VALUE]\n");
      return 2;
    }
  }

  // Signals are taken by sigwait below, not by any server thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  mock::Server server(settings);
  const int bound = server.start(port);
  if (bound == 0) {
    std::fprintf(stderr, "mock-services: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("mock-services listening http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
