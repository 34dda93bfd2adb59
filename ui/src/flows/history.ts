// The idle screen's history of sessions.
import type { FlowContext } from "../state";

export async function clear_history(ctx: FlowContext): Promise<void> {
  try {
    await ctx.bridge.invoke("clear_sessions");
    ctx.store.set({ sessions: [] });
  } catch {
    // The list stays as it was.
  }
}
