import { describe, expect, test } from "vitest";
import {
  config_bonus,
  expected_score,
  hardware_ceiling,
  is_preselected,
  kernel_param_score,
  measured_score,
  merge_partial_bench,
  score_color,
} from "./score";
import type { BenchmarkResult, SystemScan } from "./types";

// A machine without any hardware penalty: ceiling 95.
const FAST: SystemScan = { cpu_model: "AMD Ryzen 7 7800X3D", cpu_max_freq_mhz: 4200, mem_total_mb: 32768, cpu_cores: 16 };
const win = (s: SystemScan): SystemScan => ({ ...FAST, distro_id: "windows", ...s });
const linux = (s: SystemScan): SystemScan => ({ ...FAST, distro_id: "ubuntu", ...s });
const bench = (cpu: number | null, ram: number | null, disk: number | null, measured = true): BenchmarkResult => ({
  cpu_events_per_sec: cpu,
  ram_mb_per_sec: ram,
  disk_iops: disk,
  measured,
  missing_tools: [],
});

test.each([
  [80, "#00FF88"],
  [79, "#FFD700"],
  [55, "#FFD700"],
  [54, "#f85149"],
])("score_color(%i) is %s", (score, color) => {
  expect(score_color(score)).toBe(color);
});

describe("hardware_ceiling", () => {
  test.each<[string, SystemScan, number]>([
    ["a Celeron at 1100 MHz, 4096 MB, 2 cores is floored at 70", { cpu_model: "Intel Celeron N4020", cpu_max_freq_mhz: 1100, mem_total_mb: 4096, cpu_cores: 2 }, 70],
    ["a Ryzen 7 at 3800 MHz, 32768 MB, 16 cores has no penalty", { ...FAST, cpu_max_freq_mhz: 3800 }, 95],
    ["the same at 3799 MHz loses 2", { ...FAST, cpu_max_freq_mhz: 3799 }, 93],
    ["a6- after a space is a low-end part", { ...FAST, cpu_model: "AMD A6-9220 RADEON R4" }, 87],
    ["a4- at the very start is a low-end part", { ...FAST, cpu_model: "A4-5000 APU" }, 87],
    ["a6- after a letter is not", { ...FAST, cpu_model: "Model XA6-9220" }, 95],
    ["a6- after a digit is not", { ...FAST, cpu_model: "Model 9a6-1" }, 95],
    ["a6- after an underscore is not", { ...FAST, cpu_model: "chip_a6-1" }, 95],
    ["celeron and i3 together cost only the 12", { ...FAST, cpu_model: "Intel Celeron i3 hybrid" }, 83],
    ["an i3 costs 8", { ...FAST, cpu_model: "Intel Core i3-10100" }, 87],
    ["a Ryzen 5 costs 3", { ...FAST, cpu_model: "AMD Ryzen 5 5600X" }, 92],
    ["the model is matched without regard to case", { ...FAST, cpu_model: "INTEL PENTIUM GOLD" }, 83],
    ["2499 MHz costs 7", { ...FAST, cpu_max_freq_mhz: 2499 }, 88],
    ["2500 MHz costs 4", { ...FAST, cpu_max_freq_mhz: 2500 }, 91],
    ["3200 MHz costs 2", { ...FAST, cpu_max_freq_mhz: 3200 }, 93],
    ["4095 MB costs 8", { ...FAST, mem_total_mb: 4095 }, 87],
    ["8191 MB costs 5", { ...FAST, mem_total_mb: 8191 }, 90],
    ["16383 MB costs 2", { ...FAST, mem_total_mb: 16383 }, 93],
    ["16384 MB costs nothing", { ...FAST, mem_total_mb: 16384 }, 95],
    ["8192 MB costs 2", { ...FAST, mem_total_mb: 8192 }, 93],
    ["4096 MB costs 5", { ...FAST, mem_total_mb: 4096 }, 90],
    ["4 cores cost 2", { ...FAST, cpu_cores: 4 }, 93],
    ["8 cores cost nothing", { ...FAST, cpu_cores: 8 }, 95],
    ["3 cores cost 5", { ...FAST, cpu_cores: 3 }, 90],
    ["7 cores cost 2", { ...FAST, cpu_cores: 7 }, 93],
    ["an empty record: 0 MHz, 0 MB, 1 core", {}, 75],
  ])("%s", (_name, scan, ceiling) => {
    expect(hardware_ceiling(scan)).toBe(ceiling);
  });
});

describe("kernel_param_score", () => {
  test.each<[string, SystemScan, number]>([
    [
      "Windows: balanced, on battery, dirty 20, madvise, 80 °C",
      win({ cpu_governor: "balanced", on_battery: true, dirty_ratio: 20, hugepages: "madvise", cpu_temp_celsius: 80 }),
      67,
    ],
    ["Windows with every setting good", win({ cpu_governor: "ultimate-performance", on_battery: false, dirty_ratio: 5, hugepages: "always", cpu_temp_celsius: 40 }), 95],
    ["Windows powersave costs 15", win({ cpu_governor: "powersave", dirty_ratio: 5, hugepages: "always" }), 80],
    ["Windows without a hugepages value pays for it", win({ cpu_governor: "high-performance", dirty_ratio: 5 }), 90],
    ["85 °C costs 5", win({ cpu_governor: "high-performance", dirty_ratio: 5, hugepages: "always", cpu_temp_celsius: 85 }), 90],
    ["86 °C costs 10", win({ cpu_governor: "high-performance", dirty_ratio: 5, hugepages: "always", cpu_temp_celsius: 86 }), 85],
    [
      "Linux with every setting good",
      linux({ cpu_governor: "schedutil", swappiness: 10, dirty_ratio: 10, hugepages: "madvise", irqbalance_active: true, numa_balancing: "0", disk_scheduler: "mq-deadline" }),
      95,
    ],
    [
      "Linux middle penalties: ondemand, swappiness 41, dirty 21, never",
      linux({ cpu_governor: "ondemand", swappiness: 41, dirty_ratio: 21, hugepages: "never", irqbalance_active: true, disk_scheduler: "none" }),
      70,
    ],
    [
      "Linux small penalties: swappiness 21, dirty 16, numa 1, unknown scheduler",
      linux({ cpu_governor: "performance", swappiness: 21, dirty_ratio: 16, hugepages: "madvise", numa_balancing: "1", disk_scheduler: "cfq" }),
      80,
    ],
    [
      "Linux with everything wrong is floored at 30",
      linux({ cpu_governor: "powersave", swappiness: 61, dirty_ratio: 31, hugepages: "always", irqbalance_active: false, numa_balancing: "1", disk_scheduler: "cfq", cpu_temp_celsius: 90 }),
      30,
    ],
    [
      "never above the ceiling of weak hardware",
      { cpu_model: "Intel Celeron N4020", cpu_max_freq_mhz: 1100, mem_total_mb: 4096, cpu_cores: 2, distro_id: "windows", cpu_governor: "ultimate-performance", dirty_ratio: 5, hugepages: "always" },
      70,
    ],
  ])("%s", (_name, scan, score) => {
    expect(kernel_param_score(scan)).toBe(score);
  });
});

describe("kernel_param_score at the Linux boundaries", () => {
  // Every setting good: 95; each row changes one setting.
  const good: SystemScan = linux({
    cpu_governor: "schedutil",
    swappiness: 10,
    dirty_ratio: 10,
    hugepages: "madvise",
    irqbalance_active: true,
    numa_balancing: "0",
    disk_scheduler: "mq-deadline",
  });
  test.each<[string, SystemScan, number]>([
    ["swappiness 20 costs nothing", { ...good, swappiness: 20 }, 95],
    ["swappiness 21 costs 4", { ...good, swappiness: 21 }, 91],
    ["swappiness 40 costs 4", { ...good, swappiness: 40 }, 91],
    ["swappiness 41 costs 8", { ...good, swappiness: 41 }, 87],
    ["swappiness 60 costs 8", { ...good, swappiness: 60 }, 87],
    ["swappiness 61 costs 12", { ...good, swappiness: 61 }, 83],
    ["dirty 15 costs nothing", { ...good, dirty_ratio: 15 }, 95],
    ["dirty 16 costs 3", { ...good, dirty_ratio: 16 }, 92],
    ["dirty 20 costs 3", { ...good, dirty_ratio: 20 }, 92],
    ["dirty 21 costs 6", { ...good, dirty_ratio: 21 }, 89],
    ["dirty 30 costs 6", { ...good, dirty_ratio: 30 }, 89],
    ["dirty 31 costs 10", { ...good, dirty_ratio: 31 }, 85],
    ["performance costs nothing", { ...good, cpu_governor: "performance" }, 95],
    ["ondemand costs 8", { ...good, cpu_governor: "ondemand" }, 87],
    ["powersave costs 15", { ...good, cpu_governor: "powersave" }, 80],
    ["an unknown governor costs 15", { ...good, cpu_governor: "conservative" }, 80],
    ["always costs 10", { ...good, hugepages: "always" }, 85],
    ["never costs 3", { ...good, hugepages: "never" }, 92],
    ["irqbalance off costs 5", { ...good, irqbalance_active: false }, 90],
    ["an empty scheduler costs nothing", { ...good, disk_scheduler: "" }, 95],
    ["75 °C costs nothing", { ...good, cpu_temp_celsius: 75 }, 95],
    ["76 °C costs 5", { ...good, cpu_temp_celsius: 76 }, 90],
  ])("%s", (_name, scan, score) => {
    expect(kernel_param_score(scan)).toBe(score);
  });
});

describe("config_bonus at the Linux boundaries", () => {
  // Nothing earns points here except the setting each row changes.
  const bare: SystemScan = linux({ cpu_governor: "powersave", swappiness: 50, hugepages: "never", numa_balancing: "0", dirty_ratio: 30 });
  test.each<[string, SystemScan, number]>([
    ["nothing good", bare, 0],
    ["swappiness 20 earns 5", { ...bare, swappiness: 20 }, 5],
    ["swappiness 21 earns 3", { ...bare, swappiness: 21 }, 3],
    ["swappiness 40 earns 3", { ...bare, swappiness: 40 }, 3],
    ["swappiness 41 earns nothing", { ...bare, swappiness: 41 }, 0],
    ["dirty 15 earns 4", { ...bare, dirty_ratio: 15 }, 4],
    ["dirty 16 earns nothing", { ...bare, dirty_ratio: 16 }, 0],
    ["schedutil earns 8", { ...bare, cpu_governor: "schedutil" }, 8],
    ["ondemand earns 5", { ...bare, cpu_governor: "ondemand" }, 5],
    ["hugepages other than never earn 5", { ...bare, hugepages: "always" }, 5],
    ["numa other than 0 earns 3", { ...bare, numa_balancing: "1" }, 3],
    ["Windows high-performance earns 13 (dirty 20: nothing for it)", win({ cpu_governor: "high-performance", dirty_ratio: 20 }), 13],
  ])("%s", (_name, scan, bonus) => {
    expect(config_bonus(scan)).toBe(bonus);
  });
});

describe("config_bonus", () => {
  test.each<[string, SystemScan, number]>([
    ["Windows ultimate-performance, dirty 5, always", win({ cpu_governor: "ultimate-performance", dirty_ratio: 5, hugepages: "always" }), 25],
    ["Windows balanced, dirty 20", win({ cpu_governor: "balanced", dirty_ratio: 20, hugepages: "madvise" }), 5],
    ["Windows balanced, dirty 5", win({ cpu_governor: "balanced", dirty_ratio: 5, hugepages: "madvise" }), 12],
    ["Linux with everything good reaches 25", linux({ cpu_governor: "performance", swappiness: 10, hugepages: "madvise", numa_balancing: "1", dirty_ratio: 10 }), 25],
    ["Linux ondemand, swappiness 30, never, numa 0, dirty 20", linux({ cpu_governor: "ondemand", swappiness: 30, hugepages: "never", numa_balancing: "0", dirty_ratio: 20 }), 8],
  ])("%s", (_name, scan, bonus) => {
    expect(config_bonus(scan)).toBe(bonus);
  });
});

describe("measured_score", () => {
  // Bonus 12 (balanced +5, dirty not 20 +7), ceiling 95, 8 cores.
  const scan = win({ cpu_cores: 8, cpu_governor: "balanced", dirty_ratio: 5, hugepages: "madvise" });

  test("30000 ev/s on 8 cores, 11000 MB/s, 140000 IOPS and bonus 12 make 64.5, shown as 65", () => {
    expect(config_bonus(scan)).toBe(12);
    expect(measured_score(scan, bench(30000, 11000, 140000))).toBe(65);
  });

  test.each<[string, BenchmarkResult]>([
    ["not measured", bench(30000, 11000, 140000, false)],
    ["all three rates 0", bench(0, 0, 0)],
  ])("%s: the settings score stands in", (_name, result) => {
    expect(measured_score(scan, result)).toBe(kernel_param_score(scan));
    expect(kernel_param_score(scan)).toBe(82);
  });

  test("null rates count as zero parts, so the result is the floor of 30", () => {
    expect(measured_score(scan, bench(null, null, null))).toBe(30);
  });

  test("one zero rate is still a measurement", () => {
    expect(measured_score(scan, bench(0, 22000, 280000))).toBe(57);
  });

  test.each<[string, SystemScan, number]>([
    ["bonus 12", scan, 87],
    ["bonus 25 is cut at the ceiling", win({ cpu_governor: "ultimate-performance", dirty_ratio: 5, hugepages: "always" }), 95],
  ])("rates far above the references give at most 75 + bonus: %s", (_name, s, score) => {
    expect(measured_score(s, bench(1e9, 1e9, 1e9))).toBe(score);
  });

  // An i5 machine: ceiling 92; bonus 25; full cpu and memory parts make 75 with the bonus.
  test.each<[string, number, number]>([
    ["disk part 16 gives 91", 179200, 91],
    ["disk part 17 reaches the ceiling exactly", 190400, 92],
    ["disk part 18 is cut at the ceiling", 201600, 92],
  ])("at the ceiling: %s", (_name, disk, score) => {
    const i5 = win({ cpu_model: "Intel Core i5-9400", cpu_cores: 8, cpu_governor: "ultimate-performance", dirty_ratio: 5, hugepages: "always" });
    expect(hardware_ceiling(i5)).toBe(92);
    expect(measured_score(i5, bench(6000, 22000, disk))).toBe(score);
  });

  test("a core count of 0 is read as 1 core, not as an infinite rate per core", () => {
    // 375 / 750 x 30 = 15, plus the bonus 12: below the floor.
    expect(measured_score({ ...scan, cpu_cores: 0 }, bench(375, 0, 0))).toBe(30);
  });
});

describe("expected_score", () => {
  test("with the full bonus it equals the measured score", () => {
    const s = win({ cpu_governor: "ultimate-performance", dirty_ratio: 5, hugepages: "always" });
    expect(config_bonus(s)).toBe(25);
    expect(expected_score(s, 72)).toBe(72);
  });
  test("adds the missing bonus points", () => {
    expect(expected_score(win({ cpu_governor: "balanced", dirty_ratio: 20 }), 60)).toBe(80);
  });
  test("stops at the ceiling", () => {
    const weak = { cpu_model: "Intel Celeron N4020", cpu_max_freq_mhz: 1100, mem_total_mb: 4096, cpu_cores: 2, distro_id: "windows" };
    expect(expected_score(weak, 65)).toBe(70);
  });
  // Ceiling 70, bonus 7 (dirty not 20): 18 points missing.
  test.each([
    [51, 69],
    [52, 70],
    [53, 70],
  ])("a measured %i on a ceiling of 70 expects %i", (measured, want) => {
    const weak = { cpu_model: "Intel Celeron N4020", cpu_max_freq_mhz: 1100, mem_total_mb: 4096, cpu_cores: 2, distro_id: "windows" };
    expect(config_bonus(weak)).toBe(7);
    expect(expected_score(weak, measured)).toBe(want);
  });
});

test.each([
  [{ riesgo: "bajo", aplicar: true }, true],
  [{ riesgo: "Bajo", aplicar: true }, false],
  [{ riesgo: "bajo", aplicar: false }, false],
  [{ riesgo: "bajo" }, false],
  [{ riesgo: "medio", aplicar: true }, false],
])("is_preselected(%o) is %s", (opt, want) => {
  expect(is_preselected(opt)).toBe(want);
});

describe("merge_partial_bench", () => {
  const earlier: BenchmarkResult = { cpu_events_per_sec: 100, ram_mb_per_sec: 200, disk_iops: 300, measured: true, missing_tools: ["fio"] };
  const partial: BenchmarkResult = { cpu_events_per_sec: 1, ram_mb_per_sec: 2, disk_iops: 3, measured: false, missing_tools: [] };

  test("without an earlier result and RAM only: cpu and disk 0, memory from the partial run", () => {
    expect(merge_partial_bench(null, { ...partial, measured: true }, ["RAM"])).toEqual({
      cpu_events_per_sec: 0,
      ram_mb_per_sec: 2,
      disk_iops: 0,
      measured: true,
      missing_tools: [],
    });
  });

  test("CPU and Storage replace those rates only; measured stays true from the earlier run", () => {
    expect(merge_partial_bench(earlier, partial, ["CPU", "Storage"])).toEqual({
      cpu_events_per_sec: 1,
      ram_mb_per_sec: 200,
      disk_iops: 3,
      measured: true,
      missing_tools: ["fio"],
    });
  });

  test("categories without a benchmark keep every rate; a non-empty tool list wins", () => {
    expect(merge_partial_bench(earlier, { ...partial, missing_tools: ["sysbench"] }, ["Red", "Sistema"])).toEqual({
      ...earlier,
      missing_tools: ["sysbench"],
    });
  });

  test.each<[string, BenchmarkResult | null]>([
    ["an earlier result", earlier],
    ["no earlier result", null],
  ])("a partial record without missing_tools reads as an empty list, with %s", (_name, before) => {
    const { missing_tools: _dropped, ...bare } = partial;
    const merged = merge_partial_bench(before, bare, ["RAM"]);
    expect(merged.missing_tools).toEqual(before?.missing_tools ?? []);
    expect(merged.ram_mb_per_sec).toBe(2);
  });

  test("an earlier record without missing_tools gives an empty list", () => {
    const { missing_tools: _dropped, ...bare } = earlier;
    expect(merge_partial_bench(bare, partial, ["CPU"]).missing_tools).toEqual([]);
  });

  test("a null rate of the partial run is taken as it is", () => {
    expect(merge_partial_bench(earlier, { ...partial, cpu_events_per_sec: null }, ["CPU"]).cpu_events_per_sec).toBeNull();
  });
});
