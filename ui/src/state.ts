// Everything a visit of the page holds, in one plain store that App renders
// from and that the flows change. Keeping it outside React lets tests drive a
// whole flow with a fake bridge and look at the state, without a page.
import type { Bridge, Update } from "./bridge";
import type { TextKey } from "./text_table";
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

/** The analysis run, from its first scan to the score measured after the apply. */
export interface RunState {
  /** The run's scan: passed back to every command of the results and apply steps. */
  scan: SystemScan | null;
  bench: BenchmarkResult | null;
  analysis: AnalysisReply | null;
  from_cache: boolean;
  response_ms: number;
  cache_stats: CacheStats | null;
  /** The step the progress panel marks as current (0 before the first). */
  step: number;
  /** How many lines of the scan the live terminal shows. */
  revealed_count: number;
  /** Whole seconds since the run started. */
  elapsed: number;
  instant_score: number | null;
  verified_score: number | null;
}

/** The results screen: the ticked optimisations and the scripts made from them. */
export interface ResultsState {
  /** Ids of the ticked optimisations. */
  selection: string[];
  script: string;
  maintenance: string | null;
  /** A script request for a changed selection runs; further ticks wait for it. */
  regenerating: boolean;
  script_shown: boolean;
}

/** The applying and done screens. */
export interface ApplyState {
  output: string;
  maintenance_status: MaintenanceStatus;
}

/** The reboot card of the done screen and the countdown banner; the card can come back while a countdown runs. */
export interface RebootState {
  pending: boolean;
  countdown: number | null;
}

/** What the idle screen shows of this machine, and the check after a reboot. */
export interface IdleState {
  header: IdleHeader | null;
  scan: SystemScan | null;
  post_reboot: "none" | "checking" | "ok" | "lost";
}

/** Settings the last apply set that the machine no longer has. */
export interface LostPanelState {
  items: LostOpt[];
  reapplying: boolean;
}

export interface RollbackPanelState {
  list: RollbackInfo[];
  open: boolean;
  restoring: boolean;
}

/**
 * Reading the list and switching entries off can overlap (a switch reads the
 * list again when it is done): "reloading" is both at once.
 */
export type StartupStatus = "idle" | "loading" | "switching" | "reloading";

export interface StartupPanelState {
  open: boolean;
  items: StartupItem[];
  /** Ids in the order they entered the selection: they are switched off in that order. */
  selection: string[];
  status: StartupStatus;
  /** The last load failed: the banner says why, and the panel lists nothing, not even an empty list. */
  failed: boolean;
  message: string | null;
}

export interface UpdateState {
  available: Update | null;
  open: boolean;
  status: "idle" | "downloading" | "done";
  downloaded: number;
  total: number;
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
  profile: string;
  /** The error banner's text. */
  error: string | null;
  /** Stored sessions, newest first: the idle screen's scores and history. */
  sessions: Session[];
  run: RunState;
  results: ResultsState;
  apply: ApplyState;
  reboot: RebootState;
  idle: IdleState;
  lost: LostPanelState;
  rollbacks: RollbackPanelState;
  startup: StartupPanelState;
  zuvguard: { open: boolean };
  update: UpdateState;
  share: ShareCard | null;
}

export function initial_state(profile: string): PageState {
  return {
    phase: "init",
    profile,
    error: null,
    sessions: [],
    run: {
      scan: null,
      bench: null,
      analysis: null,
      from_cache: false,
      response_ms: 0,
      cache_stats: null,
      step: 0,
      revealed_count: 0,
      elapsed: 0,
      instant_score: null,
      verified_score: null,
    },
    results: { selection: [], script: "", maintenance: null, regenerating: false, script_shown: false },
    apply: { output: "", maintenance_status: "idle" },
    reboot: { pending: false, countdown: null },
    idle: { header: null, scan: null, post_reboot: "none" },
    lost: { items: [], reapplying: false },
    rollbacks: { list: [], open: false, restoring: false },
    startup: { open: false, items: [], selection: [], status: "idle", failed: false, message: null },
    zuvguard: { open: false },
    update: { available: null, open: false, status: "idle", downloaded: 0, total: 0 },
    share: null,
  };
}

/** The parts of the state that are groups: a patch changes the fields it names and keeps the others. */
const GROUPS = ["run", "results", "apply", "reboot", "idle", "lost", "rollbacks", "startup", "zuvguard", "update"] as const satisfies readonly (keyof PageState)[];
type Group = (typeof GROUPS)[number];

export type PagePatch = { [K in Group]?: Partial<PageState[K]> } & { [K in Exclude<keyof PageState, Group>]?: PageState[K] };

/** The state with a patch laid over it, group by group. */
export function merge(state: PageState, patch: PagePatch): PageState {
  const next = { ...state, ...patch } as PageState;
  for (const g of GROUPS) if (patch[g] !== undefined) (next as unknown as Record<Group, object>)[g] = { ...state[g], ...patch[g] };
  return next;
}

export interface Store {
  get(): PageState;
  set(patch: PagePatch): void;
  subscribe(listener: () => void): () => void;
}

export function create_store(initial: PageState): Store {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(patch) {
      const next = merge(state, patch);
      // The live terminal shows every line of a new scan at once.
      const run = patch.run;
      if (run !== undefined && "scan" in run && !("revealed_count" in run)) {
        next.run = { ...next.run, revealed_count: run.scan ? Object.keys(run.scan).length : 0 };
      }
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
  t(key: TextKey): string;
}
