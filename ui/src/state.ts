// Everything a visit of the page holds, in one plain store that App renders
// from and that the flows change. Keeping it outside React lets tests drive a
// whole flow with a fake bridge and look at the state, without a page.
import type { Bridge, Update } from "./bridge";
import type {
  AnalysisReply,
  BenchmarkResult,
  CacheStats,
  LostOpt,
  RollbackInfo,
  Session,
  StartupItem,
  SystemScan,
} from "./types";

export type Phase = "init" | "idle" | "scanning" | "results" | "applying" | "done";
export type MaintenanceStatus = "idle" | "running" | "done" | "error";

export interface IdleHeader {
  cpu: string;
  ram: string;
  system: string;
}

export interface ShareCard {
  canvas: HTMLCanvasElement;
  url: string;
  before: number;
  after: number;
  windows: boolean;
}

export interface PageState {
  phase: Phase;
  /** The run's scan: passed back to every command of the results and apply steps. */
  scan: SystemScan | null;
  analysis: AnalysisReply | null;
  fromCache: boolean;
  responseMs: number;
  script: string;
  maintenance: string | null;
  /** Ids of the ticked optimisations. */
  selection: string[];
  regenerating: boolean;
  maintenance_status: MaintenanceStatus;
  script_shown: boolean;
  apply_output: string;
  error: string | null;
  sessions: Session[];
  rollbacks: RollbackInfo[];
  reboot_pending: boolean;
  countdown: number | null;
  verified_score: number | null;
  scanStep: number;
  revealedCount: number;
  profile: string;
  elapsed: number;
  update: Update | null;
  update_open: boolean;
  downloaded: number;
  total: number;
  update_state: "idle" | "downloading" | "done";
  idle_header: IdleHeader | null;
  idle_scan: SystemScan | null;
  share: ShareCard | null;
  bench: BenchmarkResult | null;
  instant_score: number | null;
  cache_stats: CacheStats | null;
  lost: LostOpt[];
  post_reboot_verdict: "ok" | "lost" | null;
  post_reboot_checking: boolean;
  reapplying: boolean;
  restoring: boolean;
  show_rollbacks: boolean;
  show_startup: boolean;
  show_zuvguard: boolean;
  startup_items: StartupItem[];
  /** Ids in the order they entered the selection: they are switched off in that order. */
  startup_selection: string[];
  startup_loading: boolean;
  /** The last load failed: the banner says why, and the panel lists nothing, not even an empty list. */
  startup_failed: boolean;
  startup_disabling: boolean;
  startup_message: string | null;
}

export function initial_state(profile: string): PageState {
  return {
    phase: "init",
    scan: null,
    analysis: null,
    fromCache: false,
    responseMs: 0,
    script: "",
    maintenance: null,
    selection: [],
    regenerating: false,
    maintenance_status: "idle",
    script_shown: false,
    apply_output: "",
    error: null,
    sessions: [],
    rollbacks: [],
    reboot_pending: false,
    countdown: null,
    verified_score: null,
    scanStep: 0,
    revealedCount: 0,
    profile,
    elapsed: 0,
    update: null,
    update_open: false,
    downloaded: 0,
    total: 0,
    update_state: "idle",
    idle_header: null,
    idle_scan: null,
    share: null,
    bench: null,
    instant_score: null,
    cache_stats: null,
    lost: [],
    post_reboot_verdict: null,
    post_reboot_checking: false,
    reapplying: false,
    restoring: false,
    show_rollbacks: false,
    show_startup: false,
    show_zuvguard: false,
    startup_items: [],
    startup_selection: [],
    startup_loading: false,
    startup_failed: false,
    startup_disabling: false,
    startup_message: null,
  };
}

export interface Store {
  get(): PageState;
  set(patch: Partial<PageState>): void;
  subscribe(listener: () => void): () => void;
}

export function create_store(initial: PageState): Store {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(patch) {
      const next = { ...state, ...patch };
      // The live terminal shows every line of a new scan at once.
      if ("scan" in patch && !("revealedCount" in patch)) next.revealedCount = patch.scan ? Object.keys(patch.scan).length : 0;
      state = next;
      for (const l of listeners) l();
    },
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

/** Local storage that never throws: a refused storage behaves as an empty one. */
export interface Storage {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export const page_storage: Storage = {
  get(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      // Not remembering is no reason to break the page.
    }
  },
  remove(key) {
    try {
      localStorage.removeItem(key);
    } catch {
      // As above.
    }
  },
};

export const REBOOT_FLAG_KEY = "zuv_needs_reboot";
export const PROFILE_KEY = "zuv_profile";

/** What the flows need from the outside world; tests hand in fakes. */
export interface FlowContext {
  store: Store;
  /** The transport is known for the page's own bridge; a fake may leave it out. */
  bridge: Pick<Bridge, "invoke" | "check" | "restart"> & Partial<Pick<Bridge, "transport">>;
  storage: Storage;
  sleep(ms: number): Promise<void>;
  now(): Date;
  alert(text: string): void;
  t(key: string): string;
}
