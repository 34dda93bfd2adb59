/*
 * Tests reading ZuvOperation from a parsed json::Value. It is a tagged enum whose "tipo" member
 * picks one of seven variants, and it is also accepted as an array whose first element is the tag.
 * read_operation parses the text first and only then converts it. A syntax fault therefore gets a
 * "bad test JSON" prefix, while conversion faults come through unchanged and carry no line or
 * column. Also checks how ForegroundContext is written when the name is absent.
 */
#include "inspect/zuvguard.h"

#include <gtest/gtest.h>

namespace zuv::inspect {
namespace {

Result<ZuvOperation> read_operation(const std::string& text) {
  auto value = json::parse_value(text);
  if (!value) return error("bad test JSON: " + value.error());
  return json::from_value<ZuvOperation>(*value);
}

TEST(ZuvOperationReader, AcceptsEveryVariant) {
  struct Case {
    std::string json;
    // Index into the operation variant, which follows the order the unknown-variant message lists:
    // set_sysctl is 0 and disable_service is 6.
    std::size_t variant;
  };
  // Members may come in any order, tipo included, and unknown ones such as "extra" are ignored. In
  // the array form the fields follow the tag by position. 4294967295 is the largest u32.
  const std::vector<Case> cases = {
      {R"({"tipo":"set_sysctl","clave":"vm.swappiness","valor":"10"})", 0},
      {R"({"valor":"10","clave":"k","tipo":"set_sysctl"})", 0},
      {R"({"tipo":"set_disk_scheduler","scheduler":"mq-deadline"})", 1},
      {R"({"tipo":"set_hugepages","modo":"madvise"})", 2},
      {R"({"tipo":"set_numa_balancing","activo":false})", 3},
      {R"({"tipo":"set_nr_requests","valor":64})", 4},
      {R"({"tipo":"set_nr_requests","valor":4294967295})", 4},
      {R"({"tipo":"enable_service","nombre":"SysMain","extra":[1,{"a":null}]})", 5},
      {R"({"tipo":"disable_service","nombre":"DiagTrack"})", 6},
      {R"(["set_sysctl","k","v"])", 0},
      {R"(["set_numa_balancing",true])", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto operation = read_operation(c.json);
    ASSERT_TRUE(operation) << operation.error();
    EXPECT_EQ(operation->operation.index(), c.variant);
  }
  // Checks that the field values arrive, not only the chosen variant.
  auto sysctl = read_operation(R"({"tipo":"set_sysctl","clave":"vm.swappiness","valor":"10"})");
  ASSERT_TRUE(sysctl);
  EXPECT_EQ(std::get<SetSysctl>(sysctl->operation).clave, "vm.swappiness");
  EXPECT_EQ(std::get<SetSysctl>(sysctl->operation).valor, "10");
}

TEST(ZuvOperationReader, RefusesWithTheReadersMessages) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Tags are case-sensitive. An empty array reports a missing tipo, and a short array counts only
  // the elements after the tag, 1 of 2. With tipo given twice the first one decides: an unknown
  // first tag fails as unknown, while a known first tag makes any repeat a duplicate, even one
  // that names a valid variant.
  const std::vector<Case> cases = {
      {R"("set_sysctl")",
       "invalid type: string \"set_sysctl\", expected internally tagged enum ZuvOperation"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ZuvOperation"},
      {"null", "invalid type: null, expected internally tagged enum ZuvOperation"},
      {R"({"clave":"k"})", "missing field `tipo`"},
      {"[]", "missing field `tipo`"},
      {R"({"tipo":"reboot"})",
       "unknown variant `reboot`, expected one of `set_sysctl`, `set_disk_scheduler`, "
       "`set_hugepages`, `set_numa_balancing`, `set_nr_requests`, `enable_service`, "
       "`disable_service`"},
      {R"({"tipo":"Set_Sysctl","clave":"k","valor":"v"})",
       "unknown variant `Set_Sysctl`, expected one of `set_sysctl`, `set_disk_scheduler`, "
       "`set_hugepages`, `set_numa_balancing`, `set_nr_requests`, `enable_service`, "
       "`disable_service`"},
      {R"({"tipo":"set_sysctl","clave":"vm.swappiness","valor":10})",
       "invalid type: integer `10`, expected a string"},
      {R"({"tipo":"set_numa_balancing"})", "missing field `activo`"},
      {R"({"tipo":"set_numa_balancing","activo":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"tipo":"set_nr_requests","valor":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"tipo":"set_nr_requests","valor":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"tipo":"set_sysctl","valor":"v"})", "missing field `clave`"},
      {R"(["set_sysctl","k"])",
       "invalid length 1, expected struct variant ZuvOperation::SetSysctl with 2 elements"},
      {R"({"tipo":"set_numa_balancing","tipo":"enable_service","nombre":"x","activo":true})",
       "duplicate field `tipo`"},
      {R"({"tipo":"enable_service","nombre":"x","tipo":"enable_service"})",
       "duplicate field `tipo`"},
      {R"({"tipo":"reboot","tipo":"enable_service"})",
       "unknown variant `reboot`, expected one of `set_sysctl`, `set_disk_scheduler`, "
       "`set_hugepages`, `set_numa_balancing`, `set_nr_requests`, `enable_service`, "
       "`disable_service`"},
      {R"({"tipo":"enable_service","tipo":"reboot"})", "duplicate field `tipo`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto operation = read_operation(c.json);
    ASSERT_FALSE(operation);
    EXPECT_EQ(operation.error(), c.message);
  }
}

TEST(ForegroundContextJson, NullNameAndFalseWhenUnsupported) {
  // A default ForegroundContext writes app_name as null and supported as false, with app_name
  // first.
  EXPECT_EQ(json::write_compact(ForegroundContext{}), R"({"app_name":null,"supported":false})");
  EXPECT_EQ(json::write_compact(ForegroundContext{"Firefox", true}),
            R"({"app_name":"Firefox","supported":true})");
}

}  // namespace
}  // namespace zuv::inspect
