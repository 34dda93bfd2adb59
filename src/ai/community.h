#pragma once

// The maker's community results service. Before an analysis, the best known
// result for the same CPU becomes a hint for the prompt; after a fresh
// answer, an anonymised summary is sent from a thread of its own. Both need
// the user's consent, read afresh from store.json, and neither ever fails the
// analysis or reports anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/system_scan.h"
#include "json/json.h"

namespace zuv::ai {

struct CorvelBestResponse {
  bool found = false;
  std::optional<std::string> cpu;
  std::optional<std::uint32_t> n_muestras;
  std::optional<std::int32_t> mejora;
  std::optional<std::uint32_t> score_antes;
  std::optional<std::uint32_t> score_desp;
  std::optional<std::string> governor;
  std::optional<std::string> scheduler;
  std::optional<std::string> hugepages;
  std::optional<std::uint8_t> swappiness;
  std::optional<std::vector<std::string>> opts;
};

constexpr auto json_record(json::Tag<CorvelBestResponse>) {
  using C = CorvelBestResponse;
  return json::record<C>(
      "CorvelBestResponse", json::field("found", &C::found), json::field("cpu", &C::cpu),
      json::field("n_muestras", &C::n_muestras), json::field("mejora", &C::mejora),
      json::field("score_antes", &C::score_antes), json::field("score_desp", &C::score_desp),
      json::field("governor", &C::governor), json::field("scheduler", &C::scheduler),
      json::field("hugepages", &C::hugepages), json::field("swappiness", &C::swappiness),
      json::field("opts", &C::opts));
}

// The contribution; keys go out in this order.
struct CorvelPayload {
  std::string zuv_version;
  std::string timestamp_date;
  std::string cpu_model;
  std::uint64_t cpu_cores = 0;
  std::uint64_t ram_gb = 0;
  std::string distro;
  std::string kernel;
  std::string gpu_model;
  std::string governor_antes;
  std::string scheduler_antes;
  std::string hugepages_antes;
  std::uint8_t swappiness_antes = 0;
  std::uint32_t score_antes = 0;
  std::uint32_t score_despues = 0;
  std::int32_t mejora_pts = 0;
  std::vector<std::string> optimizaciones;
  std::uint64_t num_cambios = 0;

  friend bool operator==(const CorvelPayload&, const CorvelPayload&) = default;
};

constexpr auto json_record(json::Tag<CorvelPayload>) {
  using P = CorvelPayload;
  return json::record<P>(
      "CorvelPayload", json::field("zuv_version", &P::zuv_version),
      json::field("timestamp_date", &P::timestamp_date), json::field("cpu_model", &P::cpu_model),
      json::field("cpu_cores", &P::cpu_cores), json::field("ram_gb", &P::ram_gb),
      json::field("distro", &P::distro), json::field("kernel", &P::kernel),
      json::field("gpu_model", &P::gpu_model), json::field("governor_antes", &P::governor_antes),
      json::field("scheduler_antes", &P::scheduler_antes),
      json::field("hugepages_antes", &P::hugepages_antes),
      json::field("swappiness_antes", &P::swappiness_antes),
      json::field("score_antes", &P::score_antes), json::field("score_despues", &P::score_despues),
      json::field("mejora_pts", &P::mejora_pts), json::field("optimizaciones", &P::optimizaciones),
      json::field("num_cambios", &P::num_cambios));
}

// One key that may not be sent.
struct KeyViolation {
  std::string key;
  std::string message;
  std::string_view code;

  friend bool operator==(const KeyViolation&, const KeyViolation&) = default;
};

// application/x-www-form-urlencoded: letters, digits and * - . _ stay, a
// space becomes +, every other byte %XX (upper-case hex).
[[nodiscard]] std::string form_encode(std::string_view text);

// The prompt hint of a lookup reply: only when the service found a result
// and every member is present.
[[nodiscard]] std::optional<std::string> corvel_hint(const CorvelBestResponse& best);

// Asks the service for its best result for the scan's CPU (4 seconds at most);
// nothing on any failure.
[[nodiscard]] std::optional<std::string> corvel_best_lookup(const inspect::SystemScan& scan);

// The contribution for a fresh answer, or nothing when the answer is not JSON.
[[nodiscard]] std::optional<CorvelPayload> corvel_payload(const inspect::SystemScan& scan,
                                                          std::string_view answer);

// Every key of the object that the deny list or the allow list refuses.
[[nodiscard]] std::vector<KeyViolation> check_payload_keys(const json::Value& object);

// Sends the contribution from a detached thread when the user consented and
// the payload passes the key check; returns at once.
void corvel_contribute(const inspect::SystemScan& scan, std::string_view answer);

// The upload itself (8 seconds at most); its outcome is discarded.
void corvel_upload(const CorvelPayload& payload);

}  // namespace zuv::ai
