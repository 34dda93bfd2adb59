#include "inspect/zuvguard.h"

#include <array>
#include <vector>

#include "platform/process.h"
#include "text/text.h"

namespace zuv::inspect {
namespace {

// Splits at every occurrence of `separator`.
std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

// Standard output of a successful xprop run; nothing when it cannot start or
// exits with another code than 0. Started like any program, and awaited
// without a limit.
std::optional<std::string> run_xprop(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "xprop";
  spec.args = std::move(args);
  spec.out = platform::Stdio::kPipe;
  spec.err = platform::Stdio::kPipe;
  spec.hidden_window = false;
  auto child = platform::spawn(spec);
  if (!child) return std::nullopt;
  auto output = (*child)->wait_with_output();
  if (!output || output->exit_code != 0) return std::nullopt;
  return text::decode_utf8_lossy(output->out);
}

}  // namespace

std::optional<std::string> active_window_id(std::string_view root_output) {
  const std::vector<std::string_view> pieces = split_all(root_output, "# ");
  if (pieces.size() < 2) return std::nullopt;
  return std::string(text::trim(pieces[1]));
}

std::optional<std::string> window_class_name(std::string_view class_output) {
  const std::vector<std::string_view> pieces = split_all(class_output, "\"");
  if (pieces.size() < 4 || pieces[3].empty()) return std::nullopt;
  return std::string(pieces[3]);
}

ForegroundContext foreground_context() {
  const auto root = run_xprop({"-root", "_NET_ACTIVE_WINDOW"});
  if (!root) return {};
  const auto id = active_window_id(*root);
  if (!id) return {};
  const auto window = run_xprop({"-id", *id, "WM_CLASS"});
  if (!window) return {};
  const auto name = window_class_name(*window);
  if (!name) return {};
  return ForegroundContext{*name, true};
}

}  // namespace zuv::inspect

namespace zuv::json {
namespace {

constexpr std::string_view kExpectOperation = "internally tagged enum ZuvOperation";
constexpr std::array<std::string_view, 7> kTags = {
    "set_sysctl",      "set_disk_scheduler", "set_hugepages",  "set_numa_balancing",
    "set_nr_requests", "enable_service",     "disable_service"};

template <std::size_t I = 0>
Step read_variant(std::size_t index, const Value& fields, inspect::ZuvOperation& out) {
  using Operation = decltype(out.operation);
  if constexpr (I < std::variant_size_v<Operation>) {
    if (index != I) return read_variant<I + 1>(index, fields, out);
    std::variant_alternative_t<I, Operation> variant{};
    if (Step step = read_nested(fields, variant); !step) return step;
    out.operation = std::move(variant);
    return {};
  } else {
    return fault(std::string(texts::kExpectVariant));
  }
}

Parsed<std::size_t> tag_index(const Value& tag) {
  const std::string* name = tag.as_string();
  if (name == nullptr) return wrong_type(tag, texts::kExpectVariant);
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (kTags[i] == *name) return i;
  }
  return fault(detail::unknown_variant(*name, kTags.data(), kTags.size()));
}

}  // namespace

Step Codec<inspect::ZuvOperation>::read(const Value& value, inspect::ZuvOperation& out) {
  if (value.as_object() != nullptr) {
    const Value* tag = value.find("tipo");
    if (tag == nullptr) return fault(fill(texts::kMissingField, {"tipo"}));
    const auto index = tag_index(*tag);
    if (!index) return tl::unexpected(index.error());
    // The variant's reader passes over the tag like any key it does not know.
    return read_variant(*index, value, out);
  }
  if (const Value::Array* items = value.as_array()) {
    if (items->empty()) return fault(fill(texts::kMissingField, {"tipo"}));
    const auto index = tag_index(items->front());
    if (!index) return tl::unexpected(index.error());
    const Value rest(Value::Array(items->begin() + 1, items->end()));
    return read_variant(*index, rest, out);
  }
  return wrong_type(value, kExpectOperation);
}

Step Codec<inspect::ZuvOperation>::read(Reader& reader, inspect::ZuvOperation& out) {
  auto value = reader.read_value();
  if (!value) return tl::unexpected(std::move(value.error()));
  return reader.placed(read(*value, out));
}

}  // namespace zuv::json
