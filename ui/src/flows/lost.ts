// The idle screen's list of settings a reboot undid, and setting them again.
import type { FlowContext } from "../state";
import type { LostOpt } from "../types";
import { error_text, refresh_rollbacks, scan_json } from "./common";

export async function reapply_lost(ctx: FlowContext): Promise<void> {
  const { store, bridge } = ctx;
  store.set({ lost: { reapplying: true }, error: null });
  try {
    await bridge.invoke("reapply_lost_opts", { lostJson: JSON.stringify(store.get().lost.items) });
    // The re-apply stored a rollback of its own.
    await refresh_rollbacks(ctx);
    const scan = await bridge.invoke("scan_system");
    let lost: LostOpt[] = [];
    try {
      lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(scan) });
    } catch {
      // An unreadable check leaves nothing listed.
    }
    store.set({ lost: { items: lost } });
  } catch (e) {
    store.set({ error: error_text(e) });
  }
  store.set({ lost: { reapplying: false } });
}
