#pragma once

// store.json: the user's settings and session history.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state_file.h"
#include "json/json.h"

namespace zuv::app {

// One finished optimisation, made by the page and stored unchanged.
struct Session {
  std::string id;
  std::string timestamp;
  std::uint32_t score_before = 0;
  std::uint32_t score_after = 0;
  std::vector<std::string> optimizations_applied;
  std::string scan_summary;

  friend bool operator==(const Session&, const Session&) = default;
};

constexpr auto json_record(json::Tag<Session>) {
  return json::record<Session>(
      "Session", json::field("id", &Session::id), json::field("timestamp", &Session::timestamp),
      json::field("score_before", &Session::score_before),
      json::field("score_after", &Session::score_after),
      json::field("optimizations_applied", &Session::optimizations_applied),
      json::field("scan_summary", &Session::scan_summary));
}

// store.json: the user's settings and session history. Every key may be absent.
struct Store {
  std::uint32_t version = 0;  // never changed by this program
  std::optional<std::string> api_key;
  std::vector<Session> sessions;  // oldest first
  std::optional<bool> corvel_opt_in;

  friend bool operator==(const Store&, const Store&) = default;
};

constexpr auto json_record(json::Tag<Store>) {
  return json::record<Store>("Store", json::field_or_default("version", &Store::version),
                             json::field_or_default("api_key", &Store::api_key),
                             json::field_or_default("sessions", &Store::sessions),
                             json::field_or_default("corvel_opt_in", &Store::corvel_opt_in));
}

// store.json in the application folder.
[[nodiscard]] core::StateFile<Store>& store_file();

}  // namespace zuv::app
