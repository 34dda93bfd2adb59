// The rollback panel: restoring a stored rollback.
import type { FlowContext } from "../state";
import { error_text, scan_json } from "./common";

export async function restore_rollback(ctx: FlowContext, filename: string): Promise<void> {
  const { bridge } = ctx;
  ctx.store.set({ rollbacks: { restoring: true }, error: null });
  try {
    await bridge.invoke("execute_rollback", { filename });
    // What the user restored is the state to keep from now on: without a new
    // record the next start would report the restore as settings Windows lost
    // and offer to undo it, and what Windows undoes later would be measured
    // against values the user chose to leave.
    try {
      const scan = await bridge.invoke("scan_system");
      await bridge.invoke("save_applied_state", { scanJson: scan_json(scan) });
    } catch {
      // The restore itself held; the old record stays.
    }
    ctx.alert(ctx.t("rollback_success_alert"));
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
  ctx.store.set({ rollbacks: { restoring: false } });
}
