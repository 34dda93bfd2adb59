#pragma once

// ZuvGuard, the live process-control feature: its operation record, and the
// query of the application in the foreground.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"

namespace zuv::inspect {

struct SetSysctl {
  std::string clave;
  std::string valor;
};
struct SetDiskScheduler {
  std::string scheduler;
};
struct SetHugepages {
  std::string modo;
};
struct SetNumaBalancing {
  bool activo = false;
};
struct SetNrRequests {
  std::uint32_t valor = 0;
};
struct EnableService {
  std::string nombre;
};
struct DisableService {
  std::string nombre;
};

// One operation, a JSON object tagged by `tipo` with the variant's fields
// beside it (or an array: the tag, then the fields in order).
struct ZuvOperation {
  std::variant<SetSysctl, SetDiskScheduler, SetHugepages, SetNumaBalancing, SetNrRequests,
               EnableService, DisableService>
      operation;
};

constexpr auto json_record(json::Tag<SetSysctl>) {
  return json::record<SetSysctl>("variant ZuvOperation::SetSysctl",
                                 json::field("clave", &SetSysctl::clave),
                                 json::field("valor", &SetSysctl::valor));
}
constexpr auto json_record(json::Tag<SetDiskScheduler>) {
  return json::record<SetDiskScheduler>("variant ZuvOperation::SetDiskScheduler",
                                        json::field("scheduler", &SetDiskScheduler::scheduler));
}
constexpr auto json_record(json::Tag<SetHugepages>) {
  return json::record<SetHugepages>("variant ZuvOperation::SetHugepages",
                                    json::field("modo", &SetHugepages::modo));
}
constexpr auto json_record(json::Tag<SetNumaBalancing>) {
  return json::record<SetNumaBalancing>("variant ZuvOperation::SetNumaBalancing",
                                        json::field("activo", &SetNumaBalancing::activo));
}
constexpr auto json_record(json::Tag<SetNrRequests>) {
  return json::record<SetNrRequests>("variant ZuvOperation::SetNrRequests",
                                     json::field("valor", &SetNrRequests::valor));
}
constexpr auto json_record(json::Tag<EnableService>) {
  return json::record<EnableService>("variant ZuvOperation::EnableService",
                                     json::field("nombre", &EnableService::nombre));
}
constexpr auto json_record(json::Tag<DisableService>) {
  return json::record<DisableService>("variant ZuvOperation::DisableService",
                                      json::field("nombre", &DisableService::nombre));
}

// The answer of the foreground query.
struct ForegroundContext {
  std::optional<std::string> app_name;
  bool supported = false;  // exactly when app_name is a non-empty text

  friend bool operator==(const ForegroundContext&, const ForegroundContext&) = default;
};

constexpr auto json_record(json::Tag<ForegroundContext>) {
  return json::record<ForegroundContext>("ForegroundContext",
                                         json::field("app_name", &ForegroundContext::app_name),
                                         json::field("supported", &ForegroundContext::supported));
}

// The application in the foreground, as the system names it (see
// platform/foreground.h); null and false on any failure.
[[nodiscard]] ForegroundContext foreground_context();

}  // namespace zuv::inspect

namespace zuv::json {

// Reads the tag first, then the fields of the variant it names; other keys
// are ignored.
template <>
struct Codec<inspect::ZuvOperation> {
  static Step read(const Value& value, inspect::ZuvOperation& out);
  static Step read(Reader& reader, inspect::ZuvOperation& out);
};

}  // namespace zuv::json
