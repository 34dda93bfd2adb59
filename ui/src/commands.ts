// Every call the page can make, with its arguments object and its answer:
// the program's commands (src/dispatch/command_table.cpp), then the shell's
// granted operations (src/shell/shell_calls.cpp). Made from those tables by
//   build/linux/tools/commands_doc --typescript > ui/src/commands.ts
// (unit_shell_calls fails while the two differ); never edited by hand.

import type { AnalysisResult, BenchmarkResult, CacheStats, DoctorReport, ForegroundContext, GeneratedScripts, LiveMetrics, LostOpt, RollbackInfo, Session, StartupItem, SystemScan, UpdateOffer, ZuvOperation } from "./types";

export interface Commands {
  run_doctor: { args: Record<string, never>; answer: DoctorReport };
  get_sessions: { args: Record<string, never>; answer: Session[] };
  save_session: { args: { session: Session }; answer: null };
  clear_sessions: { args: Record<string, never>; answer: null };
  reboot_system: { args: Record<string, never>; answer: null };
  cancel_reboot: { args: Record<string, never>; answer: null };
  export_report: { args: { content: string; filename: string }; answer: string };
  get_cache_stats: { args: Record<string, never>; answer: CacheStats };
  save_applied_state: { args: { scanJson: string }; answer: null };
  list_rollbacks: { args: Record<string, never>; answer: RollbackInfo[] };
  get_corvel_opt_in: { args: Record<string, never>; answer: boolean | null };
  set_corvel_opt_in: { args: { value: boolean }; answer: string };
  get_live_metrics: { args: Record<string, never>; answer: LiveMetrics };
  zuvguard_start_moderate: { args: Record<string, never>; answer: string };
  zuvguard_stop_moderate: { args: Record<string, never>; answer: string };
  zuvguard_apply_moderate: { args: { operacion: ZuvOperation }; answer: string };
  zuvguard_foreground_context: { args: Record<string, never>; answer: ForegroundContext };
  check_post_reboot: { args: { scanJson: string }; answer: LostOpt[] };
  reapply_lost_opts: { args: { lostJson: string }; answer: string };
  scan_system: { args: Record<string, never>; answer: SystemScan };
  run_benchmarks: { args: { scanJson: string }; answer: BenchmarkResult };
  run_benchmarks_partial: { args: { scanJson: string; categoriesJson: string }; answer: BenchmarkResult };
  list_startup_items: { args: Record<string, never>; answer: StartupItem[] };
  set_startup_item_enabled: { args: { id: string; enabled: boolean }; answer: string };
  analyze_system: { args: { scanJson: string; benchJson?: string; profile?: string }; answer: AnalysisResult };
  generate_script: { args: { optimizationsJson: string; scanJson: string; profile?: string }; answer: GeneratedScripts };
  execute_script: { args: { scriptContent: string; scanJson: string }; answer: string };
  execute_rollback: { args: { filename: string }; answer: string };
  execute_maintenance_script: { args: { scriptContent: string }; answer: string };
  "plugin:updater|check": { args: Record<string, never>; answer: UpdateOffer | null };
  "plugin:updater|download_and_install": { args: { channel: number }; answer: null };
  "plugin:process|restart": { args: Record<string, never>; answer: null };
  "plugin:window|toggle_maximize": { args: Record<string, never>; answer: null };
}

/** The name of a call the page can make. */
export type CommandName = keyof Commands;
/** A call's arguments object. */
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
/** A call's answer. */
export type CommandAnswer<N extends CommandName> = Commands[N]["answer"];
/** What follows a call's name: its arguments, which may be left out when no key is needed. */
export type CommandArgsParameter<N extends CommandName> =
  Record<string, never> extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];
