// The start of the page: the lists, the idle screen, the start scan, the
// check of what a reboot may have undone, and the updater's check.
import { round_half_up } from "../score";
import { REBOOT_FLAG_KEY, type FlowContext, type IdleHeader } from "../state";
import type { SystemScan } from "../types";
import { field, noop, scan_json } from "./common";

export function idle_header_of(scan: SystemScan): IdleHeader {
  const mb = typeof scan.mem_total_mb === "number" ? scan.mem_total_mb : 0;
  return {
    cpu: field(scan.cpu_model),
    ram: `${round_half_up((mb + 512) / 1024)} GB RAM`,
    system: scan.distro_id ? `${scan.distro_id} ${field(scan.distro_version)}`.trim() : "",
  };
}

/** Start-up chain: lists, idle screen, start scan, post-reboot check (delayed after an apply), updater check. */
export async function start_up(ctx: FlowContext): Promise<void> {
  const { store, bridge, storage } = ctx;
  if (bridge.transport === "none") {
    // Every call would fail alike: say once what the user can do about it.
    store.set({ phase: "idle", error: ctx.t("bridge_missing_token") });
    return;
  }
  const flagged = storage.get(REBOOT_FLAG_KEY) === "1";
  bridge.invoke("get_sessions").then((sessions) => store.set({ sessions }), noop);
  bridge.invoke("list_rollbacks").then((list) => store.set({ rollbacks: { list } }), noop);
  store.set({ phase: "idle" });
  bridge.check().then((update) => update && store.set({ update: { available: update } }), noop);

  let scan: SystemScan;
  try {
    scan = await bridge.invoke("scan_system");
  } catch {
    return;
  }
  store.set({ idle: { header: idle_header_of(scan), scan } });

  if (!flagged) {
    try {
      const lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(scan) });
      if (lost.length > 0) store.set({ lost: { items: lost } });
    } catch {
      // Nothing to show: the idle screen simply lists nothing lost.
    }
    return;
  }
  // Right after a reboot Windows may still be restoring settings: look again a little later.
  store.set({ idle: { post_reboot: "checking" } });
  await ctx.sleep(12_000);
  try {
    const fresh = await bridge.invoke("scan_system");
    const lost = await bridge.invoke("check_post_reboot", { scanJson: scan_json(fresh) });
    if (lost.length > 0) store.set({ lost: { items: lost } });
    storage.remove(REBOOT_FLAG_KEY);
    store.set({ idle: { post_reboot: lost.length > 0 ? "lost" : "ok" } });
  } catch {
    // The flag stays, so the next start checks again.
    store.set({ idle: { post_reboot: "none" } });
  }
}
