// Records as the page receives them from the native side. Every field is
// optional because the rules read them as plain JSON objects: a missing key
// reads as absent and takes the rule's fallback.

export interface SystemScan {
  cpu_governor?: string;
  cpu_cores?: number;
  swappiness?: number;
  dirty_ratio?: number;
  dirty_background_ratio?: number;
  disk_scheduler?: string;
  audio_server?: string;
  hugepages?: string;
  numa_balancing?: string;
  mem_total_mb?: number;
  mem_available_mb?: number;
  load_avg?: string;
  nvme_queue_depth?: string;
  irqbalance_active?: boolean;
  on_battery?: boolean;
  cpu_min_freq_mhz?: number;
  cpu_max_freq_mhz?: number;
  cpu_model?: string;
  gpu_model?: string;
  distro_id?: string;
  distro_version?: string;
  kernel_version?: string;
  cpu_temp_celsius?: number;
  visual_effects?: string;
  network_throttling?: string;
  gpu_hw_scheduling?: string;
  menu_show_delay?: number;
  hpet_disabled?: boolean;
  gamedvr_enabled?: boolean;
  sysmain_running?: boolean;
  telemetry_level?: number;
  boot_time_seconds?: number;
  slowest_boot_service?: string;
}

export interface BenchmarkResult {
  /** null when the native side measured a non-finite rate. */
  cpu_events_per_sec: number | null;
  ram_mb_per_sec: number | null;
  disk_iops: number | null;
  measured: boolean;
  /** Absent in a record that lacks the key; reads as an empty list. */
  missing_tools?: string[];
}

export interface Optimization {
  id?: string;
  titulo?: string;
  descripcion?: string;
  categoria?: string;
  riesgo?: string;
  aplicar?: boolean;
  mejora_estimada?: string;
  tiempo_estimado?: string;
  comando_preview?: string;
  impacto?: number;
}

export interface AnalysisReply {
  analisis?: string;
  score_actual?: number;
  score_optimizado?: number;
  optimizaciones?: Optimization[];
}

export interface Session {
  id: string;
  timestamp: string;
  score_before: number;
  score_after: number;
  optimizations_applied: string[];
  scan_summary: string;
}

export interface RollbackInfo {
  filename: string;
  timestamp: number;
  date_human: string;
}

export interface LostOpt {
  key: string;
  label: string;
  expected: string;
  current: string;
}

export interface StartupItem {
  id: string;
  name: string;
  command?: string;
  location: string;
  trust: "Orphan" | "Safe" | "Review" | "NeverTouch";
  enabled: boolean;
  exists_on_disk?: boolean;
}

export interface CacheStats {
  hit_count: number;
  miss_count: number;
  hit_rate: number;
  last_analysis_timestamp?: number | null;
  hardware_id?: string | null;
  last_acp?: unknown;
  pinned_params?: Record<string, string>;
}

export interface LiveMetrics {
  governor?: string;
  swappiness?: number;
  dirty_ratio?: number;
  hugepages?: string;
  nr_requests?: number;
  cpu_freq_mhz?: number;
  cpu_max_mhz?: number;
  cpu_temp_celsius?: number;
  cpu_avg_freq_mhz?: number;
}

export interface AnalysisResult {
  analysis_json: string;
  from_cache: boolean;
  response_time_ms: number;
}

export interface GeneratedScripts {
  script: string;
  maintenance_script: string | null;
}

export interface ForegroundContext {
  app_name: string | null;
  supported: boolean;
}

export interface DoctorReport {
  has_drift: boolean;
  detail: string;
}

/** One ZuvGuard operation, tagged by `tipo`. */
export type ZuvOperation =
  | { tipo: "set_sysctl"; clave: string; valor: string }
  | { tipo: "set_disk_scheduler"; scheduler: string }
  | { tipo: "set_hugepages"; modo: string }
  | { tipo: "set_numa_balancing"; activo: boolean }
  | { tipo: "set_nr_requests"; valor: number }
  | { tipo: "enable_service"; nombre: string }
  | { tipo: "disable_service"; nombre: string };

/** The updater's offer: the release's version, notes and date. */
export interface UpdateOffer {
  version: string;
  body: string | null;
  date: string | null;
}
