/*
 * Builds two PowerShell scripts from an optimisation list and a scan. generate_scripts parses both
 * inputs and moves items whose preview command runs Optimize-Volume or defrag.exe into a
 * maintenance script made from their own commands. It sends the other items, with keys sorted, to
 * the model. The optimisation script is the base block, then the reply without platform-clock
 * lines. The policy check either refuses it with the formatted violations or lets both scripts go
 * back.
 */
#include "ai/script_generation.h"

#include <algorithm>

#include "ai/analysis.h"
#include "ai/gateway.h"
#include "ai/prompts.h"
#include "ai/texts.h"
#include "common/fill.h"
#include "core/quoting.h"
#include "inspect/texts.h"
#include "policy/policy.h"
#include "text/text.h"

namespace zuv::ai {
namespace {

// Puts "\n" between elements with none at the end, so an empty vector gives "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Deep copy in which each object's members are ordered by key with string <, so byte order, while
// arrays keep their order. For example, {"b":1,"a":{"d":2,"c":3}} becomes
// {"a":{"c":3,"d":2},"b":1}.
json::Value sorted(const json::Value& value) {
  if (const json::Value::Array* items = value.as_array()) {
    json::Value::Array out;
    out.reserve(items->size());
    for (const json::Value& item : *items) out.push_back(sorted(item));
    return json::Value(std::move(out));
  }
  if (const json::Value::Object* members = value.as_object()) {
    json::Value::Object out;
    out.reserve(members->size());
    for (const auto& [key, item] : *members) out.emplace_back(key, sorted(item));
    // A key given twice keeps its first place among equals.
    std::stable_sort(out.begin(), out.end(),
                     [](const json::Value::Member& a, const json::Value::Member& b) {
                       return a.first < b.first;
                     });
    return json::Value(std::move(out));
  }
  return value;
}

}  // namespace

// An item without a comando_preview string is never maintenance. The match ignores case, so
// "Optimize-Volume -DriveLetter C" counts.
bool is_maintenance_item(const json::Value& item) {
  const json::Value* command = item.find("comando_preview");
  const std::string* text = command == nullptr ? nullptr : command->as_string();
  if (text == nullptr) return false;
  const std::string lower = text::to_lower(*text);
  return lower.find("optimize-volume") != std::string::npos ||
         lower.find("defrag.exe") != std::string::npos;
}

std::string maintenance_script(const std::vector<const json::Value*>& items) {
  std::vector<std::string> lines = {std::string(prompts::kMaintenanceFirstLine),
                                    std::string(prompts::kMaintenanceSecondLine)};
  for (const json::Value* item : items) {
    const json::Value* title = item->find("titulo");
    const std::string* title_text = title == nullptr ? nullptr : title->as_string();
    // The title is escaped because kMaintenanceItemLine puts it inside single quotes.
    const std::string heading = title_text != nullptr
                                    ? core::escape_ps_single_quotes(*title_text)
                                    : std::string(prompts::kMaintenanceDefaultTitle);
    lines.push_back(fill(prompts::kMaintenanceItemLine, {heading}));
    // Unchecked dereference. Callers must pass only items that is_maintenance_item accepted, since
    // those have a string comando_preview.
    lines.push_back(*item->find("comando_preview")->as_string());
  }
  lines.emplace_back(prompts::kMaintenanceLastLine);
  return join_lines(lines);
}

// Splits on '\n' and keeps the lines that lack either word. For example, "a\r\nbcdedit /set
// useplatformclock true\r\nb" gives "a\nb". A trailing '\n' adds no empty last line, and only
// lines ended by '\n' lose a '\r'.
std::string drop_bcdedit_platformclock_lines(std::string_view reply) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    const std::string lower = text::to_lower(line);
    if (lower.find("bcdedit") == std::string::npos ||
        lower.find("useplatformclock") == std::string::npos) {
      kept.emplace_back(line);
    }
    start = end + 1;
  }
  return join_lines(kept);
}

std::vector<std::string_view> base_block(const inspect::SystemScan& scan) {
  std::vector<std::string_view> lines = {prompts::kBaseHeaderFirst, prompts::kBaseHeaderSecond};
  if (scan.cpu_governor != "high-performance" && scan.cpu_governor != "ultimate-performance") {
    lines.push_back(prompts::kBasePowerPlan);
  }
  if (scan.visual_effects != "performance") lines.push_back(prompts::kBaseVisualEffects);
  if (scan.network_throttling != "unlimited") lines.push_back(prompts::kBaseNetworkThrottling);
  if (scan.gpu_hw_scheduling != "on") lines.push_back(prompts::kBaseGpuScheduling);
  if (scan.menu_show_delay != 0) lines.push_back(prompts::kBaseMenuDelay);
  // A dirty_ratio of 5 is how the scan says TcpAckFrequency is already 1.
  if (scan.dirty_ratio != 5) lines.push_back(prompts::kBaseTcpAck);
  if (!scan.hpet_disabled) lines.push_back(prompts::kBaseHpet);
  if (scan.gamedvr_enabled) lines.push_back(prompts::kBaseGameDvr);
  // Both SysMain lines go in together or not at all.
  if (scan.sysmain_running && scan.nvme_queue_depth == "32") {
    lines.push_back(prompts::kBaseSysMainStop);
    lines.push_back(prompts::kBaseSysMainDisable);
  }
  if (scan.telemetry_level != 1) {
    lines.push_back(prompts::kBaseTelemetryKey);
    lines.push_back(prompts::kBaseTelemetryLevel);
  }
  return lines;
}

std::string sorted_compact(const json::Value& value) { return json::write_compact(sorted(value)); }

std::string script_system_prompt(const inspect::SystemScan& scan,
                                 const std::optional<std::string>& profile) {
  // RAM is rounded to the nearest gigabyte: 16000 MB gives 16512/1024, which is 16.
  const std::string summary = fill(
      prompts::kScriptSummary, {scan.distro_id, scan.distro_version, scan.cpu_model, scan.gpu_model,
                                std::to_string((scan.mem_total_mb + 512) / 1024)});
  return fill(prompts::kScriptSystem, {summary, profile_prompt(profile.value_or("balanced"))});
}

std::string script_user_prompt(std::string_view items_json, std::string_view scan_json) {
  return fill(prompts::kScriptUser, {items_json, scan_json});
}

Result<GeneratedScripts> generate_scripts(std::string_view optimizations_json,
                                          std::string_view scan_json,
                                          const std::optional<std::string>& profile) {
  auto scan = inspect::parse_scan_json(scan_json);
  // Both inputs are parsed before any model call, so a parse error spends no daily budget.
  if (!scan) return error(fill(inspect::texts::kInvalidScanJson, {scan.error()}));
  auto list = json::read<json::Value::Array>(optimizations_json);
  if (!list) return error(fill(texts::kInvalidOptimizationsJson, {list.error()}));
  std::vector<const json::Value*> maintenance;
  json::Value::Array rest;
  // The split keeps input order. maintenance points into list, which outlives its use in
  // maintenance_script.
  for (const json::Value& item : *list) {
    if (is_maintenance_item(item)) {
      maintenance.push_back(&item);
    } else {
      rest.push_back(item);
    }
  }
  std::optional<std::string> maintenance_text;
  if (!maintenance.empty()) maintenance_text = maintenance_script(maintenance);

  const std::string rest_json = sorted_compact(json::Value(std::move(rest)));
  const std::string system = script_system_prompt(*scan, profile);
  // The scan goes to the model as received, not re-serialised.
  const std::string user = script_user_prompt(rest_json, scan_json);
  auto reply = call_model(system, user, kScriptMaxTokens);
  if (!reply) return error(reply.error());

  std::vector<std::string> lines;
  // The base lines come first; the whole filtered reply is then joined as one element.
  for (std::string_view line : base_block(*scan)) lines.emplace_back(line);
  lines.push_back(drop_bcdedit_platformclock_lines(*reply));
  std::string script = join_lines(lines);

  // Only the optimisation script, base lines included, goes through the policy check; the
  // maintenance text returns as built.
  const auto violations = policy::check_script_policy(script);
  if (!violations.empty()) {
    std::vector<std::string> formatted = policy::format_violations(violations);
    return error(fill(texts::kPolicyRefused, {join_lines(formatted)}));
  }
  return GeneratedScripts{std::move(script), std::move(maintenance_text)};
}

}  // namespace zuv::ai
