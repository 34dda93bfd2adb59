#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace zuv::platform {
namespace {

// libcurl's global state, set up once before the first client.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks learn while the exchange runs.
struct Progress {
  std::string body;
  std::string location;    // of the header block being read
  long block_status = 0;   // status of the header block being read
  bool head_done = false;  // the final reply's head has arrived
  bool follow_redirects = false;
  std::optional<std::size_t> body_limit;
  bool too_large = false;  // the body passed the limit: the transfer was stopped
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* progress = static_cast<Progress*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    progress->head_done = false;
    progress->location.clear();
    const auto space = line.find(' ');
    progress->block_status = 0;
    if (space != std::string_view::npos) {
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        progress->block_status = progress->block_status * 10 + (line[i] - '0');
      }
    }
  } else if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
      value.remove_suffix(1);
    }
    progress->location = std::string(value);
  } else if (line == "\r\n" || line == "\n") {
    const bool informational = progress->block_status < 200;
    const bool redirect =
        progress->follow_redirects && progress->block_status >= 300 && progress->block_status < 400;
    progress->head_done = !informational && !redirect;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* progress = static_cast<Progress*>(user);
  progress->head_done = true;
  if (progress->body_limit && size * count > *progress->body_limit - progress->body.size()) {
    progress->too_large = true;
    return 0;  // libcurl stops the transfer
  }
  progress->body.append(data, size * count);
  return size * count;
}

HttpError client_error(CURLcode code) {
  return HttpError{HttpFailure::kClient, curl_easy_strerror(code)};
}

}  // namespace

tl::expected<detail::Exchanged, HttpError> detail::http_exchange(const HttpRequest& request) {
  if (auto refused = detail::check_request(request); refused) {
    return tl::unexpected(*refused);
  }
  if (!global_init()) {
    return tl::unexpected(HttpError{HttpFailure::kClient, "libcurl could not be initialised"});
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return tl::unexpected(HttpError{HttpFailure::kClient, "libcurl could not start a session"});
  }
  CURL* h = easy.get();
  Progress progress;
  // From plain http, http_send follows each redirect itself.
  const bool follow = request.follow_redirects && request.url.starts_with("https://");
  progress.follow_redirects = follow;
  progress.body_limit = request.body_limit;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Every option below is part of building the client: a refusal means this
  // libcurl cannot make the client asked for.
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback never goes through a proxy named in the environment.
  set(CURLOPT_NOPROXY, "127.0.0.1,::1,localhost");
  if (follow) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.body_limit) {
    // A reply that announces a longer body is refused before any of it is read.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.body_limit));
  }
  if (request.total_limit) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit->count()));
  if (request.connect_limit) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
  }
  if (request.keep_alive) {
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, static_cast<long>(request.keep_alive->count()));
    set(CURLOPT_TCP_KEEPINTVL, static_cast<long>(request.keep_alive->count()));
  }
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &progress);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &progress);
  if (code != CURLE_OK) return tl::unexpected(client_error(code));

  // libcurl would add a form content type and "Expect: 100-continue" of its
  // own; the request carries exactly the headers asked for.
  std::vector<std::string> lines;
  bool has_content_type = false;
  for (const HttpHeader& header : request.headers) {
    // "Name:" would remove the header; "Name;" sends it with an empty value.
    lines.push_back(header.name + (header.value.empty() ? ";" : ": " + header.value));
    if (header.name.size() == 12 && curl_strnequal(header.name.c_str(), "content-type", 12)) {
      has_content_type = true;
    }
  }
  lines.push_back("Expect:");
  if (!has_content_type) lines.push_back("Content-Type:");
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return tl::unexpected(HttpError{HttpFailure::kClient, "out of memory"});
    if (!headers) headers.reset(next);
  }

  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET" && request.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (code != CURLE_OK) {
    // A URL libcurl cannot take is a request that cannot be sent.
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
      return tl::unexpected(HttpError{HttpFailure::kNetwork, curl_easy_strerror(code)});
    }
    return tl::unexpected(client_error(code));
  }

  code = curl_easy_perform(h);
  if (request.body_limit && (progress.too_large || code == CURLE_FILESIZE_EXCEEDED)) {
    return tl::unexpected(detail::body_too_large(*request.body_limit));
  }
  if (code != CURLE_OK) {
    std::string description = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') {
      std::string detail = error_buffer;
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
      description += ": " + detail;
    }
    return tl::unexpected(HttpError{progress.head_done ? HttpFailure::kBody : HttpFailure::kNetwork,
                                    std::move(description)});
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  detail::Exchanged exchanged;
  HttpResponse& response = exchanged.response;
  response.status = static_cast<std::uint16_t>(status);
  response.reason = std::string(reason_phrase(response.status));
  response.body = std::move(progress.body);
  if (response.status >= 300 && response.status < 400) exchanged.location = progress.location;
  return exchanged;
}

}  // namespace zuv::platform
