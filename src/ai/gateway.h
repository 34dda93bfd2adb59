#pragma once

// The one way to the model service. call_model counts the request against a
// daily budget, sends one Messages request either to the vendor's API with
// the user's key or, without a key, to the maker's relay, and turns every
// kind of reply into one text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/state_file.h"
#include "json/json.h"
#include "platform/http.h"
#include "text/code_fence.h"

namespace zuv::ai {

// ai_budget.json: how many requests were started on one UTC day.
struct BudgetState {
  std::string date;
  std::uint32_t count = 0;

  friend bool operator==(const BudgetState&, const BudgetState&) = default;
};

constexpr auto json_record(json::Tag<BudgetState>) {
  return json::record<BudgetState>("BudgetState", json::field("date", &BudgetState::date),
                                   json::field("count", &BudgetState::count));
}

struct RequestMessage {
  std::string role;
  std::string content;
};

constexpr auto json_record(json::Tag<RequestMessage>) {
  return json::record<RequestMessage>("RequestMessage", json::field("role", &RequestMessage::role),
                                      json::field("content", &RequestMessage::content));
}

struct MessagesRequest {
  std::string model;
  std::uint32_t max_tokens = 0;
  std::string system;
  std::vector<RequestMessage> messages;
};

constexpr auto json_record(json::Tag<MessagesRequest>) {
  return json::record<MessagesRequest>("MessagesRequest",
                                       json::field("model", &MessagesRequest::model),
                                       json::field("max_tokens", &MessagesRequest::max_tokens),
                                       json::field("system", &MessagesRequest::system),
                                       json::field("messages", &MessagesRequest::messages));
}

struct ContentBlock {
  std::string type;
  std::string text;  // absent: empty; present, it must be a text
};

constexpr auto json_record(json::Tag<ContentBlock>) {
  return json::record<ContentBlock>("ContentBlock", json::field("type", &ContentBlock::type),
                                    json::field_or_default("text", &ContentBlock::text));
}

struct ApiError {
  std::string type;
  std::string message;
};

constexpr auto json_record(json::Tag<ApiError>) {
  return json::record<ApiError>("ApiError", json::field("type", &ApiError::type),
                                json::field("message", &ApiError::message));
}

struct ApiResponse {
  std::vector<ContentBlock> content;
  std::optional<ApiError> error;  // absent or null: none
};

constexpr auto json_record(json::Tag<ApiResponse>) {
  return json::record<ApiResponse>("ApiResponse", json::field("content", &ApiResponse::content),
                                   json::field("error", &ApiResponse::error));
}

inline constexpr std::uint32_t kDailyRequestLimit = 50;
inline constexpr std::size_t kFragmentBytes = 200;
// The longest reply body taken in; a longer one is a failed read.
inline constexpr std::size_t kMostReplyBytes = 8 * 1024 * 1024;

// The UTC day from the precise system clock: "YYYY-MM-DD" (a clock before
// 1970 counts as 1970-01-01).
[[nodiscard]] std::string today_utc_date();

// The first block whose type is exactly "text", or none.
[[nodiscard]] const ContentBlock* find_text_block(const std::vector<ContentBlock>& blocks);

// The reply without the code fence around it: the trimmed text, or what lies
// between the first fence line and the last fence mark, trimmed.
[[nodiscard]] inline std::string strip_reply_fence(std::string_view text) {
  return text::strip_code_fence(text);
}

// The first at most 200 bytes of a body, ending on a character boundary.
[[nodiscard]] std::string_view reply_fragment(std::string_view body);

// Puts the compact JSON of `body` into the request and sets "content-type"
// to "application/json" unless the request already has that header.
void messages_request(platform::HttpRequest& request, const MessagesRequest& body);

// ai_budget.json in the application folder.
[[nodiscard]] core::StateFile<BudgetState>& budget_file();

// Counts one request against today's budget, under the file's locks (in the
// process and across processes) so overlapping calls never read the same
// count. Answers the limit text
// when today's count has reached the limit, or the system's text when the
// count cannot be saved; the file then keeps its old count.
[[nodiscard]] Status count_request();

// The text a reply becomes: the first text block of a 2xx reply without its
// code fence, or the error text the reply gives.
[[nodiscard]] Result<std::string> reply_text(const platform::HttpResponse& reply);

// The text of a failed exchange.
[[nodiscard]] std::string exchange_error_text(const platform::HttpError& failure);

// One model request: the reply text, or an error text for the page.
[[nodiscard]] Result<std::string> call_model(std::string_view system, std::string_view user,
                                             std::uint32_t max_tokens);

}  // namespace zuv::ai
