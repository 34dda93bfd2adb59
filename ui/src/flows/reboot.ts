// The reboot the applied changes wait for: now (with a countdown the user can
// cancel) or later.
import { REBOOT_FLAG_KEY, type FlowContext } from "../state";
import { error_text } from "./common";

export async function reboot_now(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("reboot_system");
    ctx.store.set({ reboot: { pending: false, countdown: 60 } });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}

export async function cancel_reboot(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("cancel_reboot");
    ctx.store.set({ reboot: { countdown: null } });
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}

export function reboot_later(ctx: FlowContext): void {
  ctx.store.set({ reboot: { pending: false } });
  ctx.storage.remove(REBOOT_FLAG_KEY);
}

/** One second of the reboot countdown; it stops at 0. */
export function countdown_tick(ctx: FlowContext): void {
  const n = ctx.store.get().reboot.countdown;
  if (n !== null && n > 0) ctx.store.set({ reboot: { countdown: n - 1 } });
}
