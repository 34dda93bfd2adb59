/*
 * Sends one HTTP request through WinHTTP in asynchronous mode and hands back the status, reason,
 * redirect target and body, or an HttpError. http_exchange checks the request, opens a session,
 * connection and request, then drives each step (send, receive, query data, read) through an
 * Exchange: arm clears the shared state, the WinHTTP call starts the step, and await blocks until
 * on_status marks it done or the deadline passes. ExchangeState is owned jointly by the Exchange
 * and a heap shared_ptr handed to WinHTTP as the request's context, which on_status deletes at
 * HANDLE_CLOSING, so notifications that arrive after http_exchange returns still find live state.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/http.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace zuv::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

using InternetHandle = BasicHandle<HINTERNET, &::WinHttpCloseHandle>;

// WinHTTP's own codes (12000 and up) have their texts in winhttp.dll, not in
// the system's table; the name stands in where neither knows the code.
std::string winhttp_error_text(DWORD code) {
  if (code >= 12000 && code < 13000) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // through the pointer it is given, hence the cast of &buffer; LocalFree releases it either
    // way.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (n > 0 && buffer != nullptr) message.assign(buffer, n);
    if (buffer != nullptr) ::LocalFree(buffer);
    // Trailing newlines, spaces and full stops are cut so the text reads well before the " (os
    // error N)" suffix added below.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
      message.pop_back();
    }
    // Reached when winhttp.dll yields no text for the code; the known codes get a fixed wording,
    // any other the bare name.
    if (message.empty()) {
      switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
          message = L"the operation timed out";
          break;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
          message = L"the server name could not be resolved";
          break;
        case ERROR_WINHTTP_CANNOT_CONNECT:
          message = L"could not connect to the server";
          break;
        case ERROR_WINHTTP_CONNECTION_ERROR:
          message = L"the connection with the server was reset";
          break;
        case ERROR_WINHTTP_SECURE_FAILURE:
          message = L"the server's certificate was not accepted";
          break;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
          message = L"the server's reply could not be read";
          break;
        default:
          message = L"WinHTTP error";
          break;
      }
    }
    return narrow(message) + " (os error " + std::to_string(code) + ")";
  }
  // Codes outside WinHTTP's range are looked up in the system's table.
  return win32_error_text(code);
}

tl::unexpected<HttpError> fail(HttpFailure failure, DWORD code) {
  return tl::unexpected(HttpError{failure, winhttp_error_text(code)});
}

// Reads GetLastError at once, so it has to be called straight after the failing WinHTTP call,
// before anything else can overwrite the code.
tl::unexpected<HttpError> fail(HttpFailure failure) { return fail(failure, ::GetLastError()); }

// Clamps a limit into 1 ms to kLongestHttpLimit so it fits an int and is never 0, which
// WinHttpSetTimeouts takes as no limit at all; 0 ms becomes 1.
int to_int_ms(std::chrono::milliseconds ms) {
  if (ms < std::chrono::milliseconds(1)) return 1;
  if (ms > kLongestHttpLimit) return static_cast<int>(kLongestHttpLimit.count());
  return static_cast<int>(ms.count());
}

// What the request's notifications tell. Shared between the exchange and the
// callback: a request closed while a step still runs may notify after
// http_send has returned, until its last notification (HANDLE_CLOSING).
struct ExchangeState {
  std::mutex mutex;
  std::condition_variable changed;
  // Set by on_status when the running step completes or fails; cleared by arm before the next one.
  bool done = false;
  DWORD error = 0;
  // The byte count of the last DATA_AVAILABLE or READ_COMPLETE notification.
  DWORD value = 0;
  std::string buffer;  // what a read fills, kept alive for a late completion
};

// One request in WinHTTP's asynchronous mode: every step is started, then
// awaited until the deadline; a step still running then is abandoned by
// closing the request, which the synchronous mode cannot do (its own
// time-outs are not kept everywhere, Wine's included).
class Exchange {
 public:
  explicit Exchange(SteadyClock::time_point deadline)
      : deadline_(deadline), state_(std::make_shared<ExchangeState>()) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { close(); }

  // Takes the request and routes its notifications here; false when WinHTTP
  // refuses (the request is then closed).
  [[nodiscard]] bool attach(HINTERNET request) {
    // Owned before anything can fail, so the failure path's close() closes it.
    request_ = InternetHandle(request);
    // A second owner of the state, living on the heap as WinHTTP's context for the request; only
    // the HANDLE_CLOSING notification or the failure path below deletes it.
    auto* ref = new std::shared_ptr<ExchangeState>(state_);
    const auto context = reinterpret_cast<DWORD_PTR>(ref);
    if (::WinHttpSetStatusCallback(
            request, &Exchange::on_status,
            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
            0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        !::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, const_cast<DWORD_PTR*>(&context),
                            sizeof(context))) {
      // Saved before the cleanup calls overwrite it, and restored afterwards so the caller's
      // fail() reports why attaching failed.
      const DWORD code = ::GetLastError();
      // Without the context the callback ignores the request, so the
      // reference is ours to drop.
      ::WinHttpSetStatusCallback(request, nullptr, 0, 0);
      // The callback is removed first, so closing sends no HANDLE_CLOSING that would delete `ref`
      // a second time.
      close();
      delete ref;
      ::SetLastError(code);
      return false;
    }
    // Passed as dwContext to WinHttpSendRequest.
    context_ = context;
    return true;
  }

  [[nodiscard]] HINTERNET request() const { return request_.get(); }
  [[nodiscard]] DWORD_PTR context() const { return context_; }
  // Lives in the shared state, so a read that completes after a time-out still writes into live
  // memory.
  [[nodiscard]] std::string& buffer() { return state_->buffer; }

  // Before each step.
  void arm() {
    // Called before the step is started, so a completion that arrives before await is not wiped
    // out; `value` is left, as each successful step sets it.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = false;
    state_->error = 0;
  }

  // Waits for the step; answers 0, the step's WinHTTP error, or
  // ERROR_WINHTTP_TIMEOUT when the deadline passed (the request is closed).
  DWORD await() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // The predicate guards against spurious wake-ups; false comes back only when the deadline
    // passed with the step still unfinished.
    if (!state_->changed.wait_until(lock, deadline_, [this] { return state_->done; })) {
      // Unlocked before closing: closing may call on_status, which takes the same mutex.
      lock.unlock();
      close();
      return ERROR_WINHTTP_TIMEOUT;
    }
    return state_->error;
  }

  [[nodiscard]] DWORD value() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->value;
  }

  static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                 DWORD length) {
    auto* ref = reinterpret_cast<std::shared_ptr<ExchangeState>*>(context);
    // A zero context means the request's context was never set, so there is no reference to use or
    // delete.
    if (ref == nullptr) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
      delete ref;  // the request's last notification
      return;
    }
    ExchangeState& state = **ref;
    std::lock_guard<std::mutex> lock(state.mutex);
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // For DATA_AVAILABLE, `info` points at the number of bytes ready to be read.
        state.value = info != nullptr ? *static_cast<DWORD*>(info) : 0;
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state.value = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        // A zero code is replaced so that await never reports a failed step as success.
        state.error = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : 0;
        if (state.error == 0) state.error = ERROR_WINHTTP_INTERNAL_ERROR;
        break;
      // Other notifications end no step, so the waiter is not woken.
      default:
        return;
    }
    state.done = true;
    state.changed.notify_all();
  }

 private:
  void close() {
    // Let go of before it is closed: closing calls back into this exchange.
    const InternetHandle closing = std::move(request_);
  }

  const SteadyClock::time_point deadline_;
  std::shared_ptr<ExchangeState> state_;
  InternetHandle request_;
  DWORD_PTR context_ = 0;
};

}  // namespace

tl::expected<detail::Exchanged, HttpError> detail::http_exchange(const HttpRequest& request) {
  if (auto refused = detail::check_request(request); refused) {
    return tl::unexpected(*refused);
  }
  // One deadline covers every step together, from sending to the last byte read.
  const auto total = request.total_limit.value_or(kLongestHttpLimit);
  const auto deadline = SteadyClock::now() + total;

  // WINHTTP_FLAG_ASYNC makes each call return at once and report its completion through on_status.
  InternetHandle session(::WinHttpOpen(L"Zuv", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                       WINHTTP_FLAG_ASYNC));
  if (!session) return fail(HttpFailure::kClient);
  // The connect limit never exceeds the total: asked for 30 s to connect within 10 s overall,
  // resolving and connecting both get 10000 ms; sending and receiving get the total.
  const int connect_ms = to_int_ms(std::min(request.connect_limit.value_or(total), total));
  const int total_ms = to_int_ms(total);
  if (!::WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, total_ms, total_ms)) {
    return fail(HttpFailure::kClient);
  }

  std::wstring url = widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 asks WinHttpCrackUrl to point into `url` instead of copying, so the parts are
  // valid only while `url` lives.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return fail(HttpFailure::kNetwork);
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is cut off, as it never goes to the server.
  if (auto hash = extra.find(L'#'); hash != std::wstring::npos) extra.resize(hash);
  object += extra;
  if (object.empty()) object = L"/";

  InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(HttpFailure::kNetwork);
  std::wstring method = widen(request.method);
  // Declared after the session and the connection: the request closes first.
  Exchange exchange(deadline);
  HINTERNET req = ::WinHttpOpenRequest(connection.get(), method.c_str(), object.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       secure ? WINHTTP_FLAG_SECURE : 0);
  // Not yet owned by anything, so nothing is left to close here.
  if (req == nullptr) return fail(HttpFailure::kNetwork);
  if (!exchange.attach(req)) return fail(HttpFailure::kClient);
  const DWORD_PTR context = exchange.context();
  // From plain http, http_send follows each redirect itself.
  if (request.follow_redirects && secure) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    DWORD most = 10;
    if (!::WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy)) ||
        !::WinHttpSetOption(req, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most,
                            sizeof(most))) {
      return fail(HttpFailure::kClient);
    }
  } else {
    DWORD feature = WINHTTP_DISABLE_REDIRECTS;
    if (!::WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature))) {
      return fail(HttpFailure::kClient);
    }
  }

  std::wstring header_text;
  for (const HttpHeader& header : request.headers) {
    header_text += widen(header.name) + L": " + widen(header.value) + L"\r\n";
  }
  // WinHttpSendRequest takes a non-const pointer; the body is only sent, never written.
  auto* body = const_cast<char*>(request.body.data());
  const auto body_size = static_cast<DWORD>(request.body.size());
  exchange.arm();
  if (!::WinHttpSendRequest(
          req, header_text.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_text.c_str(),
          header_text.empty() ? 0 : static_cast<DWORD>(-1L),
          body_size ? body : WINHTTP_NO_REQUEST_DATA, body_size, body_size, context)) {
    return fail(HttpFailure::kNetwork);
  }
  if (DWORD code = exchange.await(); code != 0) return fail(HttpFailure::kNetwork, code);
  exchange.arm();
  // Completes with HEADERS_AVAILABLE once the status line and headers are in.
  if (!::WinHttpReceiveResponse(req, nullptr)) return fail(HttpFailure::kNetwork);
  if (DWORD code = exchange.await(); code != 0) return fail(HttpFailure::kNetwork, code);

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return fail(HttpFailure::kNetwork);
  }
  // A body that ends before its announced length is a failed read, which
  // WinHTTP may report as a plain end.
  DWORD announced = 0;
  size = sizeof(announced);
  // False when the reply has no Content-Length, which leaves the length check after the loop
  // unused.
  const bool has_length = ::WinHttpQueryHeaders(
      req, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
      &announced, &size, WINHTTP_NO_HEADER_INDEX);

  detail::Exchanged exchanged;
  HttpResponse& response = exchanged.response;
  response.status = static_cast<std::uint16_t>(status);
  response.reason = std::string(reason_phrase(response.status));
  if (status >= 300 && status < 400) {
    // The first query has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the size in bytes; the second reads the header and sets `bytes` to what it wrote.
    DWORD bytes = 0;
    ::WinHttpQueryHeaders(req, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                          &bytes, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER && bytes > 0) {
      std::wstring location(bytes / sizeof(wchar_t), L'\0');
      if (::WinHttpQueryHeaders(req, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                location.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
        location.resize(bytes / sizeof(wchar_t));
        exchanged.location = narrow(location);
      }
    }
  }
  const auto& head_only = request.head_only_statuses;
  // Closing the request (when the exchange ends) drops the body unread.
  if (std::find(head_only.begin(), head_only.end(), response.status) != head_only.end()) {
    return exchanged;
  }
  // A body announced as larger than the limit is refused before any of it is read.
  if (request.body_limit && has_length && announced > *request.body_limit) {
    return tl::unexpected(detail::body_too_large(*request.body_limit));
  }
  for (;;) {
    exchange.arm();
    if (!::WinHttpQueryDataAvailable(req, nullptr)) return fail(HttpFailure::kBody);
    if (DWORD code = exchange.await(); code != 0) return fail(HttpFailure::kBody, code);
    const DWORD available = exchange.value();
    // Nothing more available means the body has ended.
    if (available == 0) break;
    std::string& buffer = exchange.buffer();
    buffer.assign(available, '\0');
    exchange.arm();
    if (!::WinHttpReadData(req, buffer.data(), available, nullptr)) {
      return fail(HttpFailure::kBody);
    }
    if (DWORD code = exchange.await(); code != 0) return fail(HttpFailure::kBody, code);
    const DWORD read = exchange.value();
    if (read == 0) break;
    // Written as a subtraction so the sum cannot overflow; the earlier checks keep body.size()
    // within the limit. With a limit of 100, 90 bytes held and 20 read, 20 > 10 refuses the body.
    if (request.body_limit && read > *request.body_limit - response.body.size()) {
      return tl::unexpected(detail::body_too_large(*request.body_limit));
    }
    response.body.append(buffer.data(), read);
  }
  // A reply to HEAD carries Content-Length but no body, so it is not held to the length.
  if (has_length && request.method != "HEAD" && response.body.size() < announced) {
    return tl::unexpected(
        HttpError{HttpFailure::kBody, "the connection closed before the whole body arrived"});
  }
  return exchanged;
}

}  // namespace zuv::platform
