/*
 * Reads and writes the browser's DevTools pipe protocol. read_message turns one text into an
 * answer or an event, call_bytes builds one NUL-ended call, and Framer cuts the incoming stream at
 * each NUL. Client joins them: send numbers each call, keeps its reply under the mutex and writes
 * through the given writer; feed frames the read bytes, hands events to the event handler and
 * gives each answer to the reply waiting on its id. After close, open calls and later ones fail
 * with "the browser has gone".
 */
#include "shell/window/devtools.h"

#include <vector>

namespace zuv::shell::devtools {

std::optional<Message> read_message(std::string_view text) {
  auto parsed = json::parse_value(text);
  // Only a JSON object counts; an array or a bare value is not a message.
  if (!parsed || parsed->as_object() == nullptr) return std::nullopt;
  Message message;
  if (const json::Value* session = parsed->find("sessionId"); session && session->as_string()) {
    message.session = *session->as_string();
  }
  // An "id" makes the message an answer; an id that is not an unsigned integer rejects the whole
  // message rather than treating it as an event.
  if (const json::Value* id = parsed->find("id")) {
    const json::Number* n = id->as_number();
    if (n == nullptr || n->kind() != json::Number::Kind::kUnsigned) return std::nullopt;
    message.id = n->unsigned_value();
    if (const json::Value* err = parsed->find("error")) {
      const json::Value* text = err->find("message");
      // A string "message" inside the error is taken as is; any other error is kept as its compact
      // JSON text.
      message.error = text && text->as_string() ? *text->as_string() : json::write_compact(*err);
    } else if (const json::Value* result = parsed->find("result")) {
      message.result = *result;
    }
    return message;
  }
  // Without an id the message is an event, and it needs a string method.
  const json::Value* method = parsed->find("method");
  if (method == nullptr || method->as_string() == nullptr) return std::nullopt;
  message.method = *method->as_string();
  if (const json::Value* params = parsed->find("params")) message.params = *params;
  return message;
}

std::string call_bytes(std::uint64_t id, std::string_view method, const json::Value& params,
                       std::string_view session) {
  json::Writer w(json::Writer::Style::kCompact);
  w.begin_object();
  w.key("id");
  w.unsigned_integer(id);
  w.key("method");
  w.string(method);
  w.key("params");
  // Any params that are not an object are sent as {}.
  if (params.as_object() != nullptr) {
    w.value(params);
  } else {
    w.begin_object();
    w.end_object();
  }
  // An empty session sends the call to the browser itself.
  if (!session.empty()) {
    w.key("sessionId");
    w.string(session);
  }
  w.end_object();
  std::string bytes = w.take();
  // The NUL ends the message on the pipe; Framer::next cuts the answers at the same byte.
  bytes.push_back('\0');
  return bytes;
}

// Example: buffer "a\0bc" with start_ 0 gives "a" and moves start_ to 2; the next call finds no
// NUL, erases "a\0" and leaves "bc" at start_ 0. The buffer is compacted only when no whole
// message remains.
std::optional<std::string> Framer::next() {
  const std::size_t end = buffer_.find('\0', start_);
  if (end == std::string::npos) {
    // Keep only the unfinished message.
    buffer_.erase(0, start_);
    start_ = 0;
    return std::nullopt;
  }
  std::string message = buffer_.substr(start_, end - start_);
  start_ = end + 1;
  return message;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += kDigits[n >> 6 & 63];
    out += kDigits[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // Example: the single byte 'M' (77) gives n = 77 << 16, digits 19 and 16, so "TQ" and then "==".
  // Two leftover bytes give three digits and one "=".
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += rest == 2 ? kDigits[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

void Client::send(std::string_view method, json::Value params, std::string_view session,
                  Reply reply) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) {
    lock.unlock();
    // The reply runs with the lock released, so a reply that calls send again does not block on
    // the same mutex.
    if (reply) reply(error("the browser has gone"));
    return;
  }
  const std::uint64_t id = next_id_++;
  // A call sent without a reply gets no entry, so feed drops its answer.
  if (reply) pending_.emplace(id, std::move(reply));
  // Written under the lock, so calls leave in the order of their ids.
  Status written = write_(call_bytes(id, method, params, session));
  // A failed write never reaches the browser, so its reply is taken back out and fails with the
  // writer's error.
  if (!written) {
    auto it = pending_.find(id);
    Reply failed;
    if (it != pending_.end()) {
      failed = std::move(it->second);
      pending_.erase(it);
    }
    lock.unlock();
    if (failed) failed(error(written.error()));
  }
}

void Client::feed(std::string_view bytes) {
  framer_.feed(bytes);
  while (auto text = framer_.next()) {
    auto message = read_message(*text);
    if (!message) continue;
    // Events are passed on without taking the lock.
    if (!message->id) {
      if (on_event_) on_event_(*message);
      continue;
    }
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pending_.find(*message->id);
      // An answer whose id has no waiting reply, such as one sent without a reply or failed by
      // close, is dropped.
      if (it == pending_.end()) continue;
      reply = std::move(it->second);
      pending_.erase(it);
    }
    if (message->error) {
      reply(error(*message->error));
    } else {
      reply(std::move(message->result));
    }
  }
}

void Client::close() {
  std::map<std::uint64_t, Reply> open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    open.swap(pending_);
  }
  // closed_ is set before the pending replies are failed, so no new call can be added after the
  // swap.
  for (auto& [id, reply] : open) reply(error("the browser has gone"));
}

}  // namespace zuv::shell::devtools
