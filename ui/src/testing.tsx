// Test helper: renders into a detached container with React's act().
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function mount(ui: ReactNode) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(ui));
  return {
    container,
    rerender(next: ReactNode) {
      act(() => root.render(next));
    },
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

// ------------------------------------------------------------ fake bridge

import type { Update } from "./bridge";
import { create_store, initial_state, merge, type FlowContext, type PagePatch, type Storage } from "./state";
import type { SystemScan } from "./types";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
  check(): Promise<Update | null>;
  restart(): Promise<void>;
  /** Every call, in order: name and arguments. */
  calls: [string, Record<string, unknown>][];
  names(): string[];
  handlers: Record<string, Handler>;
}

/**
 * A native side in a table: each handler answers (or throws, which rejects
 * with the thrown value). A command without a handler fails as the dispatcher
 * would for an unknown name.
 */
export function fake_bridge(handlers: Record<string, Handler> = {}, update: Update | null = null): FakeBridge {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: FakeBridge = {
    calls,
    handlers,
    names: () => calls.map((c) => c[0]),
    async invoke<T>(name: string, args: Record<string, unknown> = {}) {
      calls.push([name, args]);
      const h = bridge.handlers[name];
      if (h === undefined) throw `Command ${name} not found`;
      return (await h(args)) as T;
    },
    async check() {
      calls.push(["plugin:updater|check", {}]);
      return update;
    },
    async restart() {
      calls.push(["plugin:process|restart", {}]);
    },
  };
  return bridge;
}

// Ceiling 93 (16,000 MB costs 2); config bonus 5 (the balanced plan).
export const SAMPLE_SCAN: SystemScan = {
  cpu_governor: "balanced",
  cpu_cores: 8,
  swappiness: 60,
  dirty_ratio: 20,
  hugepages: "madvise",
  mem_total_mb: 16000,
  cpu_max_freq_mhz: 4200,
  cpu_model: "AMD Ryzen 7 5800X",
  distro_id: "windows",
  distro_version: "10.0.22631",
  kernel_version: "22631",
};

/**
 * The native side of a whole visit: every command of the page's road answers
 * with a plain value (nothing stored, nothing lost, the sample scan), and a test
 * gives the answers its checks depend on (the benchmark, the model's reply, the
 * scripts) in `answers`.
 */
export function fake_native(answers: Record<string, Handler> = {}, update: Update | null = null): FakeBridge {
  return fake_bridge(
    {
      get_sessions: () => [],
      list_rollbacks: () => [],
      scan_system: () => SAMPLE_SCAN,
      check_post_reboot: () => [],
      get_corvel_opt_in: () => true,
      save_applied_state: () => null,
      save_session: () => null,
      reboot_system: () => null,
      cancel_reboot: () => null,
      ...answers,
    },
    update,
  );
}

export function memory_storage(initial: Record<string, string> = {}): Storage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    get: (k) => (k in data ? data[k]! : null),
    set: (k, v) => void (data[k] = v),
    remove: (k) => void delete data[k],
  };
}

/** A flow context over a fresh store, a fake bridge and timers that the test drives. */
export function flow_context(bridge: FakeBridge, patch: PagePatch = {}, storage = memory_storage()) {
  const store = create_store(merge(initial_state("balanced"), patch));
  const alerts: string[] = [];
  const ctx: FlowContext = {
    store,
    bridge,
    storage,
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    now: () => new Date(),
    alert: (text) => void alerts.push(text),
    t: (key) => key,
  };
  return { ctx, store, storage, alerts };
}

/** A promise that the test settles by hand. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}
