/*
 * Talks to the community results service around an analysis. corvel_best_lookup fetches the best
 * known settings for the scan's CPU and turns them into a prompt hint. corvel_contribute builds a
 * summary from the scan and the model's JSON answer, checks its keys against the deny and allow
 * lists, and uploads it from a detached thread. Every failure along either path ends in nothing
 * being returned or sent.
 */
#include "ai/community.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "ai/gateway.h"
#include "ai/prompts.h"
#include "app/store.h"
#include "common/fill.h"
#include "config/config.h"
#include "platform/http.h"
#include "text/text.h"

namespace zuv::ai {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kForbiddenCode = "CORVEL_FORBIDDEN_FIELD";
constexpr std::string_view kUnknownCode = "CORVEL_UNKNOWN_FIELD";
constexpr std::string_view kCorvelVersionHeader = "X-Corvel-Version";

// Read from store.json on every call, so a change of consent applies to the next analysis.
bool consented() { return app::store_file().load().corvel_opt_in == true; }

// A JSON text member, or the empty text.
std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  const std::string* text = value == nullptr ? nullptr : value->as_string();
  return text == nullptr ? std::string() : *text;
}

// A non-negative integer member's low 32 bits, else 0.
std::uint32_t score_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  const json::Number* number = value == nullptr ? nullptr : value->as_number();
  // A number not of the unsigned kind, such as a negative one, gives 0, as does a missing or
  // non-number member.
  if (number == nullptr || number->kind() != json::Number::Kind::kUnsigned) return 0;
  // Only the low 32 bits are kept: 4294967301 (2^32 + 5) gives 5.
  return static_cast<std::uint32_t>(number->unsigned_value() & 0xFFFFFFFFu);
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // For example, "A b/c" becomes "A+b%2Fc".
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits pick the first hex digit and the low four the second: '/' (0x2F) gives
      // "%2F".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> corvel_hint(const CorvelBestResponse& best) {
  // cpu and opts must be present even though the hint text does not use them.
  if (!best.found || !best.cpu || !best.n_muestras || !best.mejora || !best.score_antes ||
      !best.score_desp || !best.governor || !best.scheduler || !best.hugepages ||
      !best.swappiness || !best.opts) {
    return std::nullopt;
  }
  return fill(prompts::kCorvelHint,
              {std::to_string(*best.n_muestras), std::to_string(*best.mejora), *best.governor,
               *best.scheduler, *best.hugepages, std::to_string(*best.swappiness)});
}

std::optional<std::string> corvel_best_lookup(const inspect::SystemScan& scan) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = config::community_base() + "/corvel/best?cpu=" + form_encode(scan.cpu_model);
  request.total_limit = 4s;
  auto reply = platform::http_send(request);
  // A transport failure or any status outside 200 to 299 gives no hint.
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  // Bytes that are not valid UTF-8 are replaced before parsing instead of failing the lookup.
  auto best = json::read<CorvelBestResponse>(text::decode_utf8_lossy(reply->body));
  if (!best) return std::nullopt;
  return corvel_hint(*best);
}

std::optional<CorvelPayload> corvel_payload(const inspect::SystemScan& scan,
                                            std::string_view answer) {
  auto parsed = json::parse_value(answer);
  if (!parsed) return std::nullopt;
  CorvelPayload payload;
  payload.zuv_version = std::string(config::kAppVersion);
  payload.timestamp_date = today_utc_date();
  payload.cpu_model = scan.cpu_model;
  payload.cpu_cores = scan.cpu_cores;
  // Uses the same rounding as the prompt's gigabyte figure: 1536 MB gives 2.
  payload.ram_gb = (scan.mem_total_mb + 512) / 1024;
  payload.distro = scan.distro_id + " " + scan.distro_version;
  payload.kernel = scan.kernel_version;
  payload.gpu_model = scan.gpu_model;
  payload.governor_antes = scan.cpu_governor;
  payload.scheduler_antes = scan.disk_scheduler;
  payload.hugepages_antes = scan.hugepages;
  payload.swappiness_antes = scan.swappiness;
  payload.score_antes = score_member(*parsed, "score_actual");
  payload.score_despues = score_member(*parsed, "score_optimizado");
  // Scores 70 and 82 give 12; when the later score is lower, the unsigned difference wraps and the
  // cast gives the negative value, so 80 and 70 give -10.
  payload.mejora_pts = static_cast<std::int32_t>(payload.score_despues - payload.score_antes);
  if (const json::Value* list = parsed->find("optimizaciones"); list != nullptr) {
    if (const json::Value::Array* items = list->as_array(); items != nullptr) {
      for (const json::Value& item : *items) {
        const std::string titulo = text_member(item, "titulo");
        // Items without a title are skipped, so num_cambios counts only the entries kept.
        if (titulo.empty()) continue;
        // An item with no category is still kept, as ": " followed by the title.
        payload.optimizaciones.push_back(text_member(item, "categoria") + ": " + titulo);
      }
    }
  }
  payload.num_cambios = payload.optimizaciones.size();
  return payload;
}

std::vector<KeyViolation> check_payload_keys(const json::Value& object) {
  std::vector<KeyViolation> violations;
  const json::Value::Object* members = object.as_object();
  if (members == nullptr) return violations;
  for (const auto& [key, value] : *members) {
    const std::string lower = text::to_lower(key);
    bool forbidden = false;
    // Matching is by substring in the lower-cased key. Because this check comes first, a key that
    // appears on both lists is reported as forbidden.
    for (std::string_view word : prompts::kCorvelForbiddenFields) {
      if (lower.find(word) != std::string::npos) forbidden = true;
    }
    if (forbidden) {
      violations.push_back({key, fill(prompts::kForbiddenFieldMessage, {key}), kForbiddenCode});
      continue;
    }
    bool allowed = false;
    for (std::string_view name : prompts::kCorvelAllowedFields) {
      // Allowed names must equal the lower-cased key exactly.
      if (lower == name) allowed = true;
    }
    if (!allowed) {
      violations.push_back({key, fill(prompts::kUnknownFieldMessage, {key}), kUnknownCode});
    }
  }
  return violations;
}

void corvel_upload(const CorvelPayload& payload) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = config::community_base() + "/corvel";
  request.headers = {{"content-type", "application/json"},
                     {std::string(kCorvelVersionHeader), std::string(config::kAppVersion)}};
  request.body = json::write_compact(payload);
  request.total_limit = 8s;
  auto reply = platform::http_send(request);
  // Only a failure to build the client is retried, once and without a time limit; both outcomes
  // are discarded.
  if (!reply && reply.error().failure == platform::HttpFailure::kClient) {
    // A client with that limit cannot be built: one with default settings.
    request.total_limit.reset();
    (void)platform::http_send(request);
  }
}

void corvel_contribute(const inspect::SystemScan& scan, std::string_view answer) {
  std::optional<CorvelPayload> payload = corvel_payload(scan, answer);
  // The payload is built before consent is read; if either is missing, nothing is sent.
  if (!payload || !consented()) return;
  // The payload is written and parsed again, so the key check sees exactly the keys that would go
  // out.
  auto object = json::parse_value(json::write_compact(*payload));
  if (!object || !check_payload_keys(*object).empty()) return;
  try {
    // The thread owns its moved copy of the payload, so the upload can outlive this call and the
    // scan.
    std::thread([record = std::move(*payload)] { corvel_upload(record); }).detach();
  } catch (const std::system_error&) {
    // No thread, no contribution; the analysis has its answer regardless.
  }
}

}  // namespace zuv::ai
