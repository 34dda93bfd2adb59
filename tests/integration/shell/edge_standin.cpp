// Stands in for Microsoft Edge in the Windows window's test. It takes the
// arguments the program gives Edge, loads the page over loopback, holds the
// page's event stream open as the page does, calls one command, and writes
// what it saw to standin-N.json in the profile folder it was given. While a
// file named `hold` lies in that folder it keeps the stream open, like a
// window that stays.

// Boost.Asio 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "platform/environment.h"
#include "support/http_client.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

std::string after(const std::vector<std::string>& args, const std::string& prefix) {
  for (const std::string& a : args) {
    if (a.starts_with(prefix)) return a.substr(prefix.size());
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = zuv::platform::program_arguments(argc, argv);
  const std::string url = after(args, "--app=");
  const fs::path profile = zuv::platform::path_from_utf8(after(args, "--user-data-dir="));
  const std::string host = "http://127.0.0.1:";
  const std::size_t slash = url.find("/#token=");
  if (!url.starts_with(host) || slash == std::string::npos || profile.empty()) return 2;
  const auto port = static_cast<std::uint16_t>(std::stoul(url.substr(host.size(), slash)));
  const std::string token = url.substr(slash + 8);

  zuv::json::Writer report(zuv::json::Writer::Style::kCompact);
  report.begin_object();
  report.key("args");
  report.begin_array();
  for (std::size_t i = 1; i < args.size(); ++i) report.string(args[i]);
  report.end_array();

  // The page, as the browser loads it: no token.
  auto page = zuv::test::http_request(port, "GET", "/", "", {{"Content-Type", ""}});
  report.key("page_status");
  report.unsigned_integer(page ? page->status : 0);
  report.key("page_policy");
  report.string(page && page->headers.contains("content-security-policy")
                    ? page->headers.at("content-security-policy")
                    : "");

  // The page's event stream, held open for as long as the page lives.
  asio::io_context io;
  asio::ip::tcp::socket events(io);
  std::string events_head;
  try {
    events.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    asio::write(events,
                asio::buffer("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
    asio::streambuf buffer;
    asio::read_until(events, buffer, "\r\n");
    std::istream in(&buffer);
    std::getline(in, events_head);
    if (events_head.ends_with('\r')) events_head.pop_back();
  } catch (const std::exception& e) {
    events_head = e.what();
  }
  report.key("events");
  report.string(events_head);

  auto answer = zuv::test::http_request(port, "POST", "/invoke/get_corvel_opt_in", "{}",
                                        {{"Authorization", "Bearer " + token}});
  report.key("answer");
  report.string(answer ? answer->body : "no answer: " + answer.error());
  report.end_object();

  for (int n = 1;; ++n) {
    const fs::path file = profile / ("standin-" + std::to_string(n) + ".json");
    std::error_code ec;
    if (fs::exists(file, ec)) continue;
    const fs::path part = fs::path(file).concat(".part");
    std::ofstream(part, std::ios::binary) << report.take();
    fs::rename(part, file, ec);
    break;
  }

  while (fs::exists(profile / "hold")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
