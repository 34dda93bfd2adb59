// The startup programs panel: reading the list, choosing entries, switching
// them off (one by one, in the order chosen) and on again.
import type { FlowContext, StartupStatus } from "../state";
import { error_text } from "./common";

// A read of the list and a switch can overlap: each starts and ends its own half of the status.
const LOADING_ON: Record<StartupStatus, StartupStatus> = { idle: "loading", loading: "loading", switching: "reloading", reloading: "reloading" };
const LOADING_OFF: Record<StartupStatus, StartupStatus> = { idle: "idle", loading: "idle", switching: "switching", reloading: "switching" };
const SWITCHING_ON: Record<StartupStatus, StartupStatus> = { idle: "switching", loading: "reloading", switching: "switching", reloading: "reloading" };
const SWITCHING_OFF: Record<StartupStatus, StartupStatus> = { idle: "idle", loading: "loading", switching: "idle", reloading: "loading" };

const status = (ctx: FlowContext) => ctx.store.get().startup.status;

export async function load_startup(ctx: FlowContext, keep_message = false): Promise<void> {
  const { store } = ctx;
  const loading = LOADING_ON[status(ctx)];
  store.set({ startup: keep_message ? { status: loading } : { status: loading, message: null } });
  try {
    const items = await ctx.bridge.invoke("list_startup_items");
    store.set({
      startup: {
        items,
        failed: false,
        // An entry already switched off is not offered for switching off again.
        selection: items.filter((i) => i.enabled && (i.trust === "Safe" || i.trust === "Orphan")).map((i) => i.id),
      },
    });
  } catch (e) {
    store.set({ error: error_text(e), startup: { failed: true } });
  }
  store.set({ startup: { status: LOADING_OFF[status(ctx)] } });
}

export function toggle_startup(ctx: FlowContext, id: string): void {
  const sel = ctx.store.get().startup.selection;
  ctx.store.set({ startup: { selection: sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id] } });
}

export const plural = (n: number) => (n === 1 ? "" : "s");

export async function disable_startup(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  const ids = store.get().startup.selection;
  store.set({ startup: { status: SWITCHING_ON[status(ctx)] }, error: null });
  try {
    for (const id of ids) await bridge.invoke("set_startup_item_enabled", { id, enabled: false });
  } catch (e) {
    store.set({ error: error_text(e), startup: { status: SWITCHING_OFF[status(ctx)] } });
    return;
  }
  const n = ids.length;
  store.set({ startup: { message: `${n} programa${plural(n)} de inicio desactivado${plural(n)}. Se notará en el próximo arranque.` } });
  await load_startup(ctx, true);
  store.set({ startup: { status: SWITCHING_OFF[status(ctx)] } });
}

export async function reactivate_startup(ctx: FlowContext, id: string): Promise<void> {
  try {
    await ctx.bridge.invoke("set_startup_item_enabled", { id, enabled: true });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
    return;
  }
  await load_startup(ctx);
}
