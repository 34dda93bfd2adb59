// Installing the update the updater offered, with its download's progress.
import type { FlowContext } from "../state";
import { error_text } from "./common";

export async function install_update(ctx: FlowContext): Promise<void> {
  const { store } = ctx;
  const update = store.get().update.available;
  if (update === null) return;
  store.set({ update: { status: "downloading", downloaded: 0 } });
  try {
    await update.download_and_install((e) => {
      if (e.event === "Started") {
        const total = e.data?.contentLength;
        if (total) store.set({ update: { total } });
      } else if (e.event === "Progress") {
        store.set({ update: { downloaded: store.get().update.downloaded + (e.data?.chunkLength ?? 0) } });
      } else if (e.event === "Finished") {
        store.set({ update: { status: "done" } });
      }
    });
    store.set({ update: { status: "done" } });
    await ctx.bridge.restart();
  } catch (e) {
    store.set({ error: error_text(e), update: { status: "idle", open: false } });
  }
}
