// Score rules. Every score the user sees is computed here from the scan and
// the benchmark result; the model's own numbers are never shown.
import { PALETTE } from "./constants";
import type { BenchmarkResult, Optimization, SystemScan } from "./types";

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Nearest whole number, halves going up (Math.round does exactly that). */
export const round_half_up = (v: number): number => Math.round(v);

export function score_color(score: number): string {
  if (score >= 80) return PALETTE.green;
  if (score >= 55) return PALETTE.yellow;
  return PALETTE.red;
}

// "a4-"/"a6-" only count at the start of a word, so a model number that merely
// contains them (such as "xa6-") does not read as an AMD A-series part.
const LOW_END_A_SERIES = /(?<![\p{L}\p{N}_])a[46]-/u;

/** The best score this hardware can reach, 70..95. */
export function hardware_ceiling(scan: SystemScan): number {
  const model = text(scan.cpu_model).toLowerCase();
  const mhz = num(scan.cpu_max_freq_mhz, 0);
  const mb = num(scan.mem_total_mb, 0);
  const cores = num(scan.cpu_cores, 1);
  let n = 95;

  if (model.includes("celeron") || model.includes("pentium") || model.includes("atom")) n -= 12;
  else if (model.includes("i3") || model.includes("ryzen 3") || LOW_END_A_SERIES.test(model)) n -= 8;
  else if (model.includes("i5") || model.includes("ryzen 5")) n -= 3;

  if (mhz < 2500) n -= 7;
  else if (mhz < 3200) n -= 4;
  else if (mhz < 3800) n -= 2;

  if (mb < 4096) n -= 8;
  else if (mb < 8192) n -= 5;
  else if (mb < 16384) n -= 2;

  if (cores < 4) n -= 5;
  else if (cores < 8) n -= 2;

  return clamp(n, 70, 95);
}

const GOOD_SCHEDULERS = ["none", "kyber", "mq-deadline", "bfq"];

/** The score from the current settings alone, 30..ceiling. */
export function kernel_param_score(scan: SystemScan): number {
  const ceiling = hardware_ceiling(scan);
  let n = ceiling;
  const governor = text(scan.cpu_governor);
  const hugepages = text(scan.hugepages);
  // Absent numbers compare false everywhere, so they cost nothing.
  const dirty = num(scan.dirty_ratio, NaN);

  if (text(scan.distro_id) === "windows") {
    if (governor === "balanced") n -= 8;
    else if (governor === "powersave") n -= 15;
    if (scan.on_battery === true) n -= 5;
    if (dirty === 20) n -= 5;
    if (hugepages !== "always") n -= 5;
  } else {
    if (governor !== "performance" && governor !== "schedutil") n -= governor === "ondemand" ? 8 : 15;
    const swappiness = num(scan.swappiness, NaN);
    if (swappiness > 60) n -= 12;
    else if (swappiness > 40) n -= 8;
    else if (swappiness > 20) n -= 4;
    if (dirty > 30) n -= 10;
    else if (dirty > 20) n -= 6;
    else if (dirty > 15) n -= 3;
    if (hugepages === "always") n -= 10;
    else if (hugepages === "never") n -= 3;
    if (scan.irqbalance_active === false) n -= 5;
    if (text(scan.numa_balancing) === "1") n -= 3;
    const scheduler = text(scan.disk_scheduler);
    if (scheduler !== "" && !GOOD_SCHEDULERS.includes(scheduler)) n -= 5;
  }

  const temp = num(scan.cpu_temp_celsius, NaN);
  if (temp > 85) n -= 10;
  else if (temp > 75) n -= 5;

  return clamp(n, 30, ceiling);
}

/** Points for settings that are already good, 0..25. */
export function config_bonus(scan: SystemScan): number {
  const governor = text(scan.cpu_governor);
  const hugepages = text(scan.hugepages);
  const dirty = num(scan.dirty_ratio, NaN);
  let n = 0;

  if (text(scan.distro_id) === "windows") {
    if (governor === "high-performance" || governor === "ultimate-performance") n += 13;
    else if (governor === "balanced") n += 5;
    if (dirty !== 20) n += 7;
    if (hugepages === "always") n += 5;
  } else {
    if (governor === "performance" || governor === "schedutil") n += 8;
    else if (governor === "ondemand") n += 5;
    const swappiness = num(scan.swappiness, NaN);
    if (swappiness <= 20) n += 5;
    else if (swappiness <= 40) n += 3;
    if (hugepages !== "never") n += 5;
    if (text(scan.numa_balancing) !== "0") n += 3;
    if (dirty <= 15) n += 4;
  }
  return Math.min(n, 25);
}

const CPU_EVENTS_PER_CORE_REF = 750;
const RAM_MB_PER_SEC_REF = 22000;
const DISK_IOPS_REF = 280000;

/** The score from the benchmark rates plus the settings bonus, 30..ceiling. */
export function measured_score(scan: SystemScan, result: BenchmarkResult): number {
  const cpu = num(result.cpu_events_per_sec, 0);
  const ram = num(result.ram_mb_per_sec, 0);
  const disk = num(result.disk_iops, 0);
  if (!result.measured || (result.cpu_events_per_sec === 0 && result.ram_mb_per_sec === 0 && result.disk_iops === 0)) {
    return kernel_param_score(scan);
  }
  const ceiling = hardware_ceiling(scan);
  // A record without a usable core count would divide by zero and give NaN.
  const cores = Math.max(1, num(scan.cpu_cores, 1));
  const cpu_part = Math.min(cpu / (cores * CPU_EVENTS_PER_CORE_REF), 1) * 30;
  const ram_part = Math.min(ram / RAM_MB_PER_SEC_REF, 1) * 20;
  const disk_part = Math.min(disk / DISK_IOPS_REF, 1) * 25;
  const total = round_half_up(cpu_part + ram_part + disk_part + config_bonus(scan));
  return clamp(total, 30, ceiling);
}

/** What the optimisations can bring: the missing bonus points, up to the ceiling. */
export function expected_score(scan: SystemScan, measured: number): number {
  return Math.min(hardware_ceiling(scan), measured + Math.max(0, 25 - config_bonus(scan)));
}

export function is_preselected(opt: Optimization): boolean {
  return opt.riesgo === "bajo" && opt.aplicar === true;
}

/** Folds a benchmark of some categories into the earlier full result. */
export function merge_partial_bench(
  earlier: BenchmarkResult | null | undefined,
  partial: BenchmarkResult,
  categories: readonly string[],
): BenchmarkResult {
  const base: BenchmarkResult = earlier ?? {
    cpu_events_per_sec: 0,
    ram_mb_per_sec: 0,
    disk_iops: 0,
    measured: false,
    missing_tools: [],
  };
  // The records come as the native side sent them: a missing list reads as empty.
  const partial_tools = partial.missing_tools ?? [];
  return {
    cpu_events_per_sec: categories.includes("CPU") ? partial.cpu_events_per_sec : base.cpu_events_per_sec,
    ram_mb_per_sec: categories.includes("RAM") ? partial.ram_mb_per_sec : base.ram_mb_per_sec,
    disk_iops: categories.includes("Storage") ? partial.disk_iops : base.disk_iops,
    measured: base.measured === true || partial.measured === true,
    missing_tools: partial_tools.length > 0 ? partial_tools : (base.missing_tools ?? []),
  };
}
