#include "inspect/zuvguard.h"

#include <array>
#include <optional>
#include <vector>

#include "core/process.h"
#include "platform/foreground.h"

namespace zuv::inspect {

ForegroundContext foreground_context() {
  auto name = platform::foreground_app_name(core::run_tool);
  if (!name || name->empty()) return {};
  return ForegroundContext{std::move(*name), true};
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
  if (const Value::Object* members = value.as_object()) {
    // The tag is read where it stands; a second one would leave open which
    // variant was meant.
    std::optional<std::size_t> index;
    for (const auto& [key, item] : *members) {
      if (key != "tipo") continue;
      if (index) return fault(fill(texts::kDuplicateField, {"tipo"}));
      const auto found = tag_index(item);
      if (!found) return tl::unexpected(found.error());
      index = *found;
    }
    if (!index) return fault(fill(texts::kMissingField, {"tipo"}));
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
