/*
 * Sends prompts to the model and turns replies into text or error messages. call_model first
 * counts the request against a daily limit kept in ai_budget.json. If an API key is stored it
 * tries the vendor directly; a 401 removes the key and falls through to the relay. reply_text maps
 * a reply's status and body to the answer text or to an error message drawn from texts.
 */
#include "ai/gateway.h"

#include <chrono>

#include "ai/texts.h"
#include "app/credentials.h"
#include "app/store.h"
#include "common/fill.h"
#include "config/config.h"
#include "core/fingerprint.h"
#include "core/state_file.h"
#include "core/utc_date.h"
#include "text/text.h"

namespace zuv::ai {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMessagesPath = "/v1/messages";
constexpr std::string_view kApiVersion = "2023-06-01";

// Every client of the gateway has these limits.
platform::HttpRequest model_request(std::string url) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.total_limit = 120s;
  request.connect_limit = 15s;
  request.keep_alive = 30s;
  request.body_limit = kMostReplyBytes;
  return request;
}

std::string three_digit_status(std::uint16_t status) {
  std::string digits = std::to_string(status);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return digits;
}

// A 401 from the vendor means the stored key is refused: it is removed from
// the credential store and from store.json so later calls use the relay.
void forget_refused_key() {
  if (auto entry = app::credential_entry(std::string(app::kApiKeyUser)); entry) {
    (void)entry->remove();
  }
  (void)app::store_file().update([](app::Store& store) { store.api_key.reset(); });
}

}  // namespace

// The budget's day and the community payload's date both come from here, so the day rolls over at
// UTC midnight.
std::string today_utc_date() { return core::utc_date_text(core::now_unix_secs()); }

const ContentBlock* find_text_block(const std::vector<ContentBlock>& blocks) {
  for (const ContentBlock& block : blocks) {
    // Only the first text block is used; any later ones are ignored.
    if (block.type == "text") return &block;
  }
  return nullptr;
}

std::string_view reply_fragment(std::string_view body) {
  // Used to quote part of a reply body inside error texts.
  return text::cut_at_char_boundary(body, kFragmentBytes);
}

void messages_request(platform::HttpRequest& request, const MessagesRequest& body) {
  request.body = json::write_compact(body);
  for (const platform::HttpHeader& header : request.headers) {
    // A content-type the caller already set is kept; the direct request has one, while the relay
    // request gets one added here.
    if (text::ascii_iequal(header.name, "content-type")) return;
  }
  request.headers.push_back({"content-type", "application/json"});
}

core::StateFile<BudgetState>& budget_file() {
  // Kept in its own file, separate from the state.json cache.
  static core::StateFile<BudgetState> file(&core::app_data_dir, "ai_budget.json");
  return file;
}

Status count_request() {
  const std::string today = today_utc_date();
  // Counted under the file's locks, so overlapping calls of this program or
  // of another copy sharing the folder never read the same count.
  return budget_file().try_update([&](BudgetState& state) -> Status {
    // A new day resets the count: yesterday's 37 becomes today's 0, then 1 after this call.
    if (state.date != today) {
      state = BudgetState{today, 0};
    } else if (state.count >= kDailyRequestLimit) {
      return error(fill(texts::kDailyLimit,
                        {std::to_string(state.count), std::to_string(kDailyRequestLimit)}));
    }
    // The count rises before any request is sent, so a call that later fails still uses up one of
    // the day's requests.
    state.count += 1;
    return {};
  });
}

std::string exchange_error_text(const platform::HttpError& failure) {
  switch (failure.failure) {
    case platform::HttpFailure::kClient:
      return fill(texts::kClientNotBuilt, {failure.description});
    case platform::HttpFailure::kNetwork:
      return fill(texts::kNetworkError, {failure.description});
    case platform::HttpFailure::kBody:
    // Body-read and oversized-body failures share the body read message below.
    case platform::HttpFailure::kTooLarge:
      break;
  }
  return fill(texts::kBodyReadError, {failure.description});
}

Result<std::string> reply_text(const platform::HttpResponse& reply) {
  // The body is read as text: bytes that are not UTF-8 become U+FFFD.
  const std::string body = text::decode_utf8_lossy(reply.body);
  // Only a 2xx reply is parsed as a model answer.
  if (reply.status >= 200 && reply.status <= 299) {
    auto parsed = json::read<ApiResponse>(body);
    if (!parsed)
      return error(fill(texts::kInvalidReplyJson, {parsed.error(), reply_fragment(body)}));
    // An error member inside a 2xx reply still fails the call.
    if (parsed->error) {
      return error(fill(texts::kVendorError, {parsed->error->type, parsed->error->message}));
    }
    const ContentBlock* block = find_text_block(parsed->content);
    // A reply with no text block yields empty text instead of an error.
    return strip_reply_fence(block == nullptr ? std::string_view() : block->text);
  }
  // For other statuses, a JSON error member supplies the type and message, with defaults for
  // missing or non-text ones.
  if (auto value = json::parse_value(body); value) {
    if (const json::Value* failure = value->find("error"); failure != nullptr) {
      const json::Value* type = failure->find("type");
      const json::Value* message = failure->find("message");
      const std::string_view type_text = type != nullptr && type->as_string() != nullptr
                                             ? std::string_view(*type->as_string())
                                             : texts::kDefaultErrorType;
      const std::string_view message_text = message != nullptr && message->as_string() != nullptr
                                                ? std::string_view(*message->as_string())
                                                : texts::kDefaultErrorMessage;
      // This error type returns the configured unavailable code as the error itself, with no
      // message text.
      if (type_text == texts::kUnavailableErrorType)
        return error(config::service_unavailable_code());
      return error(fill(texts::kServerError, {type_text, message_text}));
    }
  }
  // For example, "404 Not Found" followed by the start of the body.
  const std::string status = three_digit_status(reply.status) + " " + reply.reason;
  return error(fill(texts::kHttpError, {status, reply_fragment(body)}));
}

Result<std::string> call_model(std::string_view system, std::string_view user,
                               std::uint32_t max_tokens) {
  // One count covers the whole call, including both the direct attempt and the relay.
  if (auto counted = count_request(); !counted) return error(counted.error());
  const MessagesRequest body{config::model_id(),
                             max_tokens,
                             std::string(system),
                             {RequestMessage{config::message_role(), std::string(user)}}};

  if (std::optional<std::string> key = app::get_api_key(); key) {
    platform::HttpRequest direct = model_request(config::api_base() + std::string(kMessagesPath));
    direct.headers = {{"content-type", "application/json"},
                      {"x-api-key", *key},
                      {"anthropic-version", std::string(kApiVersion)}};
    // A refused key is known from the status alone; a 401's body is never
    // waited for, so a slow or broken one cannot keep the relay from answering.
    direct.head_only_statuses = {401};
    messages_request(direct, body);
    auto reply = platform::http_send(direct);
    // A transport failure on the direct attempt returns at once; the relay is not tried.
    if (!reply) return error(exchange_error_text(reply.error()));
    // Every status except 401, error statuses included, is answered through reply_text without
    // using the relay.
    if (reply->status != 401) return reply_text(*reply);
    forget_refused_key();
  }

  // Reached when no key is stored or the stored key was just refused.
  platform::HttpRequest relay = model_request(config::relay_url());
  relay.headers = {{config::relay_header_name(), config::relay_header_value()}};
  messages_request(relay, body);
  auto reply = platform::http_send(relay);
  if (!reply) return error(exchange_error_text(reply.error()));
  return reply_text(*reply);
}

}  // namespace zuv::ai
