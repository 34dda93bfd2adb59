#pragma once

// A client of the browser's DevTools protocol over its pipe: JSON messages,
// each ended by one NUL byte. Calls carry an id and are answered by a message
// with the same id; everything else is an event. With flattened sessions a
// message for one target carries that target's session id.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace zuv::shell::devtools {

// One message as the browser sent it.
struct Message {
  std::optional<std::uint64_t> id;   // an answer to the call with this id
  std::string method;                // an event's name
  std::string session;               // empty: the browser itself
  json::Value params;                // an event's parameters
  json::Value result;                // an answer's result
  std::optional<std::string> error;  // an answer's error message
};

// Reads one message; nothing when the text is not a protocol message.
[[nodiscard]] std::optional<Message> read_message(std::string_view text);

// The bytes of one call: its JSON text and the closing NUL.
[[nodiscard]] std::string call_bytes(std::uint64_t id, std::string_view method,
                                     const json::Value& params, std::string_view session);

// Cuts the byte stream into messages.
class Framer {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message, if one has arrived.
  [[nodiscard]] std::optional<std::string> next();

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

// Standard base64 with padding, as the protocol carries bodies.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

class Client {
 public:
  // The answer's result, or the protocol's error message.
  using Reply = std::function<void(Result<json::Value>)>;
  using EventHandler = std::function<void(const Message&)>;
  using Writer = std::function<Status(std::string_view bytes)>;

  Client(Writer write, EventHandler on_event)
      : write_(std::move(write)), on_event_(std::move(on_event)) {}

  // Sends one call, from any thread; `reply` (may be empty) runs on the
  // thread that feeds the client, or at once with the error when the browser
  // has gone.
  void send(std::string_view method, json::Value params, std::string_view session = {},
            Reply reply = {});

  // Takes bytes read from the browser and handles every whole message in them.
  void feed(std::string_view bytes);

  // The browser has gone: every open call fails, and later ones fail at once.
  void close();

 private:
  Writer write_;
  EventHandler on_event_;
  Framer framer_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Reply> pending_;
  bool closed_ = false;
};

}  // namespace zuv::shell::devtools
