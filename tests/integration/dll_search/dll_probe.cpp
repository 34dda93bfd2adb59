// Makes the first call into each delay-loaded system DLL, as the program does
// later in its life, so that a test sees which file each load takes.

#include <chrono>

#include "platform/http.h"
#include "platform/system_info.h"

int main() {
  namespace platform = zuv::platform;
  // POWRPROF.
  (void)platform::active_power_scheme_guid(platform::ToolRunner{});
  // WINHTTP: nothing listens on the discard port of loopback.
  platform::HttpRequest request;
  request.url = "http://127.0.0.1:9/";
  request.total_limit = std::chrono::seconds(30);
  (void)platform::http_send(request);
  return 0;
}
