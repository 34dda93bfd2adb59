#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/community.h"
#include "ai/gateway.h"
#include "fixture.h"
#include "support/fixed_clock.h"

namespace zuv::ai {
namespace {

using test_fixture::desktop_scan;

TEST(FormEncode, KeepsTheUnreservedSetAndSpacesBecomePlus) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AMD Ryzen 7 5800X 8-Core Processor", "AMD+Ryzen+7+5800X+8-Core+Processor"},
      {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz",
       "Intel%28R%29+Core%28TM%29+i7-9700K+CPU+%40+3.60GHz"},
      {"a*b-c.d_e~f", "a*b-c.d_e%7Ef"},
      {"1+1=2&x", "1%2B1%3D2%26x"},
      {"ñ/€", "%C3%B1%2F%E2%82%AC"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(form_encode(in), out);
  }
}

constexpr std::string_view kComplete =
    R"({"found":true,"cpu":"AMD","n_muestras":42,"mejora":12,"score_antes":61,"score_desp":73,)"
    R"("governor":"high-performance","scheduler":"none","hugepages":"madvise","swappiness":10,)"
    R"("opts":["CPU: x"]})";

std::string with(std::string_view base, const std::string& from, const std::string& to) {
  std::string text(base);
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(CorvelHint, OnlyForAFoundAndCompleteReply) {
  const std::string hint_head =
      "\n\nDATO DE LA COMUNIDAD (ZUV Corvel, 42 muestras para esta CPU): otros usuarios con el "
      "mismo modelo de CPU consiguieron una mejora media de hasta ";
  const std::string hint_tail =
      " puntos con esta configuración: governor=high-performance, scheduler=none, "
      "hugepages=madvise, swappiness=10. Tenlo como referencia, no como obligación — prioriza "
      "siempre el estado real de ESTA máquina.";
  struct Case {
    std::string name;
    std::string reply;
    std::optional<std::string> hint;  // none: no hint
  };
  const std::vector<Case> cases = {
      {"complete", std::string(kComplete), hint_head + "12" + hint_tail},
      {"negative improvement", with(kComplete, "\"mejora\":12", "\"mejora\":-3"),
       hint_head + "-3" + hint_tail},
      {"opts null", with(kComplete, "[\"CPU: x\"]", "null"), std::nullopt},
      {"cpu missing", with(kComplete, "\"cpu\":\"AMD\",", ""), std::nullopt},
      {"score_desp null", with(kComplete, "\"score_desp\":73", "\"score_desp\":null"),
       std::nullopt},
      {"not found", with(kComplete, "\"found\":true", "\"found\":false"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto best = json::read<CorvelBestResponse>(c.reply);
    ASSERT_TRUE(best) << best.error();
    EXPECT_EQ(corvel_hint(*best), c.hint);
  }
}

TEST(CorvelBestResponse, RefusesRepliesOfAnyOtherShape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no found", with(kComplete, "\"found\":true,", "")},
      {"swappiness out of range", with(kComplete, "\"swappiness\":10", "\"swappiness\":256")},
      {"member twice", with(kComplete, "\"cpu\":\"AMD\"", "\"cpu\":\"AMD\",\"cpu\":\"B\"")},
      {"found as text", with(kComplete, "\"found\":true", "\"found\":\"yes\"")},
      {"text after the object", std::string(kComplete) + " []"},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(json::read<CorvelBestResponse>(reply));
  }
}

TEST(CorvelPayload, CarriesTheScanTheScoresAndTheTitles) {
  test::FixedClock clock = test::FixedClock::at_unix_secs(1797336000);
  platform::ScopedClock scoped(clock);
  auto payload = corvel_payload(
      desktop_scan(),
      R"({"score_actual":62,"score_optimizado":55,"optimizaciones":[)"
      R"({"titulo":"A","categoria":"CPU"},{"titulo":"","categoria":"RAM"},{"titulo":"C"},)"
      R"({"titulo":7,"categoria":"Red"},"plain"]})");
  ASSERT_TRUE(payload);
  EXPECT_EQ(
      json::write_compact(*payload),
      R"({"zuv_version":"1.0.8","timestamp_date":"2026-12-15",)"
      R"("cpu_model":"AMD Ryzen 7 5800X 8-Core Processor","cpu_cores":8,"ram_gb":16,)"
      R"("distro":"Windows 10.0.22631","kernel":"22631","gpu_model":"NVIDIA GeForce RTX 3070",)"
      R"("governor_antes":"balanced","scheduler_antes":"Samsung SSD 970 EVO Plus 1TB",)"
      R"("hugepages_antes":"disabled","swappiness_antes":60,"score_antes":62,)"
      R"("score_despues":55,"mejora_pts":-7,"optimizaciones":["CPU: A",": C"],"num_cambios":2})");
}

TEST(CorvelPayload, TakesOnlyNonNegativeIntegerScores) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {R"({"score_actual":62})", 62},        {R"({"score_actual":62.5})", 0},
      {R"({"score_actual":-1})", 0},         {R"({"score_actual":"62"})", 0},
      {R"({"score_actual":4294967298})", 2}, {R"({})", 0},
  };
  for (const auto& [answer, score] : cases) {
    SCOPED_TRACE(answer);
    auto payload = corvel_payload(desktop_scan(), answer);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->score_antes, score);
  }
  EXPECT_FALSE(corvel_payload(desktop_scan(), "no es JSON"));
  EXPECT_TRUE(corvel_payload(desktop_scan(), "[]"));  // JSON, just without scores
}

TEST(CheckPayloadKeys, PassesThePayloadAndNamesEveryOffendingKey) {
  auto payload = corvel_payload(desktop_scan(), "{}");
  ASSERT_TRUE(payload);
  auto object = json::parse_value(json::write_compact(*payload));
  ASSERT_TRUE(object);
  EXPECT_TRUE(check_payload_keys(*object).empty());

  auto odd = json::parse_value(
      R"({"cpu_model":1,"CPU_CORES":2,"HostName":3,"user_home":4,"extra":5,"clip":6})");
  ASSERT_TRUE(odd);
  const std::vector<KeyViolation> expected = {
      {"HostName", "campo 'HostName' nunca puede enviarse a ZUV Corvel", "CORVEL_FORBIDDEN_FIELD"},
      {"user_home", "campo 'user_home' nunca puede enviarse a ZUV Corvel",
       "CORVEL_FORBIDDEN_FIELD"},
      {"extra", "campo 'extra' no está en la whitelist de ZUV Corvel", "CORVEL_UNKNOWN_FIELD"},
      {"clip", "campo 'clip' nunca puede enviarse a ZUV Corvel", "CORVEL_FORBIDDEN_FIELD"},
  };
  EXPECT_EQ(check_payload_keys(*odd), expected);
}

}  // namespace
}  // namespace zuv::ai
