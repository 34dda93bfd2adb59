import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fake_bridge, flow_context, memory_storage } from "../testing";
import { results_context } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("reboot", () => {
  test("reboot starts the countdown at 60, which stops at 0; cancel removes it", async () => {
    const { bridge, ctx, store } = await results_context({ reboot_system: () => null, cancel_reboot: () => null });
    store.set({ reboot: { pending: true } });
    await flow.reboot_now(ctx);
    expect(store.get().reboot).toEqual({ countdown: 60, pending: false });
    for (let i = 0; i < 61; i++) flow.countdown_tick(ctx);
    expect(store.get().reboot.countdown).toBe(0);
    await flow.cancel_reboot(ctx);
    expect(store.get().reboot.countdown).toBeNull();
    expect(bridge.names()).toEqual(["reboot_system", "cancel_reboot"]);
  });

  test("a refused reboot keeps the card and shows the text", async () => {
    const { ctx, store } = await results_context({ reboot_system: () => Promise.reject("No se pudo programar el reinicio") });
    store.set({ reboot: { pending: true } });
    await flow.reboot_now(ctx);
    expect(store.get()).toMatchObject({ reboot: { countdown: null, pending: true }, error: "No se pudo programar el reinicio" });
  });

  test("later drops the flag, so the next start checks at once", () => {
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(fake_bridge(), { reboot: { pending: true } }, storage);
    flow.reboot_later(ctx);
    expect([store.get().reboot.pending, storage.data]).toEqual([false, {}]);
  });
});
