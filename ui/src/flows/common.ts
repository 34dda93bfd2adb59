// Small pieces every feature's flows share.
import type { FlowContext } from "../state";
import type { SystemScan } from "../types";

export const noop = () => {};
export const field = (v: unknown): string => (v === undefined || v === null ? "" : String(v));

/** A failure as the banner shows it: an Error's message, anything else as its text. */
export const error_text = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const scan_json = (scan: SystemScan) => JSON.stringify(scan);

/** After every run that stores a rollback, so the header's count and the panel list it; a failure keeps the old list. */
export const refresh_rollbacks = (ctx: FlowContext) =>
  ctx.bridge.invoke("list_rollbacks").then((list) => ctx.store.set({ rollbacks: { list } }), noop);
