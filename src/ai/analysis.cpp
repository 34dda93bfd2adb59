/*
 * Builds the analysis request from a system scan and answers it either from the state.json cache
 * or from the model. run_analysis parses the scan, reduces its tuning values to a one-line
 * fingerprint and hashes it. A cached analysis with the same hash that is at most seven days old
 * is returned at once. Otherwise the profile text, benchmark figures, pinned values and an
 * optional community hint go into the system and user prompts for call_model. Both paths record
 * their outcome through cache_file().update, so counters and history change on the file as it
 * stands at that moment.
 */
#include "ai/analysis.h"

#include <charconv>
#include <chrono>
#include <set>

#include "ai/community.h"
#include "ai/gateway.h"
#include "ai/prompts.h"
#include "ai/texts.h"
#include "app/store.h"
#include "common/fill.h"
#include "core/fingerprint.h"
#include "inspect/texts.h"
#include "platform/clock.h"
#include "text/text.h"

namespace zuv::ai {
namespace {

template <typename Float>
std::string fixed(Float value, int decimals) {
  // The largest double needs 309 integer digits in fixed notation, so this leaves room for about
  // ninety decimals. Beyond that to_chars fails and the text is "0".
  char buffer[400];
  auto done =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (done.ec != std::errc()) return "0";
  return std::string(buffer, done.ptr);
}

std::string gigabytes(std::uint64_t mem_total_mb) {
  // Rounds to the nearest whole gigabyte, with halves going up: 15872 MB gives 16, 1535 gives 1
  // and 1536 gives 2.
  return std::to_string((mem_total_mb + 512) / 1024);
}

}  // namespace

std::string_view profile_prompt(std::string_view id) {
  if (id == "gaming") return prompts::kProfileGaming;
  if (id == "streaming") return prompts::kProfileStreaming;
  if (id == "dev") return prompts::kProfileDev;
  if (id == "server") return prompts::kProfileServer;
  return prompts::kProfileBalanced;
}

std::string config_fingerprint(const inspect::SystemScan& scan) {
  // Text values are upper-cased, so a scan that differs only in letter case keys the same cache
  // entry. Any change to this pattern or its values changes every hash, and all existing cached
  // answers stop matching.
  return fill(
      "CPU:GOV={}|CPU:CORES={}|CPU:FREQ={}-{}|MEM:SWP={}|MEM:DIRTY={}|MEM:BGDIRTY={}|IO:SCHED={}|"
      "IO:NRREQ={}|SYS:HUGE={}|SYS:NUMA={}|SYS:IRQ={}|AUD:SRV={}",
      {text::to_upper(scan.cpu_governor), std::to_string(scan.cpu_cores),
       std::to_string(scan.cpu_min_freq_mhz), std::to_string(scan.cpu_max_freq_mhz),
       std::to_string(scan.swappiness), std::to_string(scan.dirty_ratio),
       std::to_string(scan.dirty_background_ratio), text::to_upper(scan.disk_scheduler),
       scan.nvme_queue_depth, text::to_upper(scan.hugepages), scan.numa_balancing,
       scan.irqbalance_active ? "1" : "0", text::to_upper(scan.audio_server)});
}

bool cache_answers(const OptimizationCache& cache, std::string_view acp_hash,
                   std::uint64_t now_secs) {
  if (!cache.last_analysis) return false;
  const std::uint64_t stamp = cache.last_analysis->timestamp;
  // A timestamp in the future counts as age 0 and does not underflow.
  const std::uint64_t age = now_secs > stamp ? now_secs - stamp : 0;
  // The limit is inclusive: stored at 1000 and checked at 605800, the age is exactly 604800 and
  // the cache still answers; one second later it does not.
  return age <= kCacheMaxAgeSecs && cache.last_analysis->acp_hash == acp_hash;
}

std::string fixed_decimals(double value, int decimals) { return fixed(value, decimals); }
std::string fixed_decimals(float value, int decimals) { return fixed(value, decimals); }

std::optional<inspect::BenchmarkResult> read_benchmark(std::string_view text) {
  // Anything but an object is refused before parsing, so texts like "null" or "[1]" give nothing.
  if (!text::trim_start(text).starts_with('{')) return std::nullopt;
  auto bench = json::read<inspect::BenchmarkResult>(text);
  if (!bench) return std::nullopt;
  return *bench;
}

std::string hardware_line(const inspect::SystemScan& scan) {
  return fill(prompts::kHardwareLine, {scan.distro_id, scan.distro_version, scan.cpu_model,
                                       scan.gpu_model, gigabytes(scan.mem_total_mb)});
}

std::string benchmark_section(const std::optional<inspect::BenchmarkResult>& bench,
                              std::uint64_t cpu_cores) {
  if (!bench || !bench->measured) return "";
  return fill(prompts::kBenchmarkSection,
              {fixed(bench->cpu_events_per_sec, 0), std::to_string(cpu_cores),
               fixed(bench->ram_mb_per_sec, 0), fixed(bench->disk_iops, 0)});
}

std::string pinned_section(const std::map<std::string, std::string>& pinned) {
  if (pinned.empty()) return "";
  std::string section(prompts::kPinnedHeader);
  // Remembers the keys already written under their label, so the second loop does not repeat them.
  std::set<std::string_view> listed;
  for (const auto& [key, label] : prompts::kPinnedParamLabels) {
    auto it = pinned.find(std::string(key));
    if (it == pinned.end()) continue;
    section += "\n" + fill(prompts::kPinnedLine, {label, it->second});
    listed.insert(key);
  }
  // Keys without a label follow under their raw name, in the map's sorted key order.
  for (const auto& [key, value] : pinned) {
    if (listed.count(key) != 0) continue;
    section += "\n" + fill(prompts::kPinnedLine, {key, value});
  }
  return section + "\n\n";
}

std::string analysis_system_prompt(std::string_view profile_text) {
  return fill(prompts::kAnalysisSystem, {profile_text});
}

std::string analysis_user_prompt(const inspect::SystemScan& scan, std::string_view profile_text,
                                 std::string_view bench_section, std::string_view pinned) {
  std::string pattern;
  // The pattern lines are joined with '\n' and get no trailing newline.
  for (std::size_t i = 0; i < prompts::kAnalysisUserLines.size(); ++i) {
    if (i != 0) pattern += '\n';
    pattern += prompts::kAnalysisUserLines[i];
  }
  // The values fill the pattern's slots in order, so moving a line of kAnalysisUserLines needs the
  // matching value moved in this list.
  return fill(
      pattern,
      {std::string(profile_text) + "\n\n", bench_section, scan.cpu_governor,
       std::to_string(scan.cpu_cores), std::to_string(scan.dirty_ratio), scan.disk_scheduler,
       scan.hugepages, scan.visual_effects, scan.network_throttling, scan.gpu_hw_scheduling,
       std::to_string(scan.menu_show_delay), std::to_string(scan.mem_total_mb),
       std::to_string(scan.mem_available_mb), std::to_string(scan.cpu_min_freq_mhz),
       std::to_string(scan.cpu_max_freq_mhz), fixed(scan.cpu_temp_celsius, 1), hardware_line(scan),
       pinned, prompts::kAnalysisAnswerSkeleton});
}

Result<AnalysisResult> run_analysis(std::string_view scan_json,
                                    const std::optional<std::string>& bench_json,
                                    const std::optional<std::string>& profile) {
  auto scan = inspect::parse_scan_json(scan_json);
  if (!scan) return error(fill(inspect::texts::kInvalidScanJson, {scan.error()}));
  const std::optional<inspect::BenchmarkResult> bench =
      bench_json ? read_benchmark(*bench_json) : std::nullopt;
  const std::string acp = config_fingerprint(*scan);
  const std::string acp_hash = core::fingerprint_hash(acp);

  const OptimizationCache cache = cache_file().load();
  // On a hit, only the hit counter and the history change; the model is not asked and nothing is
  // sent to the community service.
  if (cache_answers(cache, acp_hash, core::now_unix_secs())) {
    (void)cache_file().update([&](OptimizationCache& latest) {
      latest.hit_count += 1;
      push_history(latest, acp, true, 0);
    });
    // The answer comes from the copy loaded above; the response time is 0 because no request was
    // made.
    return AnalysisResult{cache.last_analysis->analysis_json, true, 0};
  }

  const auto started = platform::clock().monotonic_now();
  const std::string_view profile_text = profile_prompt(profile.value_or("balanced"));
  const std::string system = analysis_system_prompt(profile_text);
  // state.json is loaded again here, so the prompt sees the pins as they are now rather than in
  // the copy taken for the cache check.
  const std::string pinned = pinned_section(cache_file().load().pinned_params);
  std::string user =
      analysis_user_prompt(*scan, profile_text, benchmark_section(bench, scan->cpu_cores), pinned);
  // The hint is added only when consent is stored as true; an unset value counts as no consent.
  if (app::store_file().load().corvel_opt_in == true) {
    if (std::optional<std::string> hint = corvel_best_lookup(*scan); hint) user += *hint;
  }

  auto answer = call_model(system, user, kAnalysisMaxTokens);
  // A failed model call returns before the cache is touched, so neither miss_count nor the history
  // records it.
  if (!answer) return error(answer.error());

  // The time covers building the prompts, the community lookup and the model call, not just the
  // model's reply.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      platform::clock().monotonic_now() - started);
  const auto response_time_ms = static_cast<std::uint32_t>(elapsed.count());
  // Applied to the file as it is now, not to the copy read before the model
  // was asked: pins written meanwhile by a run, and another analysis's
  // counts, are kept.
  (void)cache_file().update([&](OptimizationCache& latest) {
    latest.miss_count += 1;
    // For example, 8 cores and 16000 MB give "8cores_16000MB".
    latest.hardware_id =
        std::to_string(scan->cpu_cores) + "cores_" + std::to_string(scan->mem_total_mb) + "MB";
    latest.last_analysis =
        CacheEntry{core::now_unix_secs(), acp, acp_hash, *answer, response_time_ms};
    push_history(latest, acp, false, response_time_ms);
  });

  // The contribution runs after the cache is written and cannot change the result returned.
  corvel_contribute(*scan, *answer);
  return AnalysisResult{*answer, false, response_time_ms};
}

}  // namespace zuv::ai
