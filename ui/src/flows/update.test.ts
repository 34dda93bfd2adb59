import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Update, UpdateEvent } from "../bridge";
import { fake_bridge, flow_context } from "../testing";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("update", () => {
  function offering(run: (on: (e: UpdateEvent) => void) => Promise<void>): Update {
    return { version: "1.0.9", body: "Arreglos", date: null, download_and_install: (on) => run(on ?? (() => {})) };
  }

  test("progress events fill the bar, then the program restarts", async () => {
    const seen: [number, number, string][] = [];
    const bridge = fake_bridge();
    const { ctx, store } = flow_context(bridge, { update: { open: true } });
    const progress = (): [number, number, string] => [store.get().update.downloaded, store.get().update.total, store.get().update.status];
    store.set({
      update: {
        available: offering(async (on) => {
          on({ event: "Started", data: { contentLength: 3_145_728 } });
          on({ event: "Progress", data: { chunkLength: 1_048_576 } });
          seen.push(progress());
          on({ event: "Progress", data: {} });
          on({ event: "Progress", data: { chunkLength: 2_097_152 } });
          on({ event: "Finished" });
          seen.push(progress());
        }),
      },
    });
    await flow.install_update(ctx);
    expect(seen).toEqual([
      [1_048_576, 3_145_728, "downloading"],
      [3_145_728, 3_145_728, "done"],
    ]);
    expect(bridge.names()).toEqual(["plugin:process|restart"]);
  });

  test("a size of 0 leaves the total unknown", async () => {
    const { ctx, store } = flow_context(fake_bridge());
    store.set({ update: { available: offering(async (on) => on({ event: "Started", data: { contentLength: 0 } })) } });
    await flow.install_update(ctx);
    expect(store.get().update.total).toBe(0);
  });

  test("a refused package closes the dialog with the text", async () => {
    const bridge = fake_bridge();
    const { ctx, store } = flow_context(bridge, { update: { open: true } });
    store.set({ update: { available: offering(() => Promise.reject("La firma no es válida")) } });
    await flow.install_update(ctx);
    expect(store.get()).toMatchObject({ update: { status: "idle", open: false }, error: "La firma no es válida" });
    expect(bridge.names()).toEqual([]);
  });
});
