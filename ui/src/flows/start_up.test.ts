import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Update } from "../bridge";
import { fake_bridge, flow_context, memory_storage } from "../testing";
import { FRESH, native, SCAN } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("start-up chain", () => {
  test("without the reboot flag: idle at once, header line, immediate post-reboot check with the start scan", async () => {
    const lost = [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }];
    const bridge = native({ check_post_reboot: () => lost });
    const { ctx, store } = flow_context(bridge);
    const chain = flow.start_up(ctx);
    expect(store.get().phase).toBe("idle");
    await chain;
    expect(store.get().idle.header).toEqual({ cpu: "AMD Ryzen 7 5800X", ram: "16 GB RAM", system: "windows 10.0.22631" });
    expect(store.get().idle.scan).toEqual(SCAN);
    expect(store.get().lost.items).toEqual(lost);
    expect(bridge.calls.find((c) => c[0] === "check_post_reboot")![1]).toEqual({ scanJson: JSON.stringify(SCAN) });
    expect(bridge.names().filter((n) => n === "scan_system")).toHaveLength(1);
  });

  test.each([
    ["nothing lost", [], "ok"],
    ["one setting lost", [{ key: "k", label: "L", expected: "1", current: "0" }], "lost"],
  ] as const)("with the flag, %s: the check waits 12 s for a fresh scan, then the flag goes", async (_name, lost, verdict) => {
    const bridge = native({ check_post_reboot: () => lost });
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(bridge, {}, storage);
    const chain = flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(store.get().idle.post_reboot).toBe("checking");
    expect(bridge.names().filter((n) => n === "scan_system")).toHaveLength(1);
    expect(bridge.names()).not.toContain("check_post_reboot");
    await vi.advanceTimersByTimeAsync(1);
    await chain;
    expect(bridge.calls.find((c) => c[0] === "check_post_reboot")![1]).toEqual({ scanJson: JSON.stringify(FRESH) });
    expect(store.get()).toMatchObject({ idle: { post_reboot: verdict }, lost: { items: lost } });
    expect(storage.data).toEqual({});
  });

  test("with the flag, a failed fresh scan ends the checking and keeps the flag", async () => {
    let n = 0;
    const bridge = native({ scan_system: () => (n++ === 0 ? SCAN : Promise.reject("No se pudo escanear")) });
    const storage = memory_storage({ zuv_needs_reboot: "1" });
    const { ctx, store } = flow_context(bridge, {}, storage);
    const chain = flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(12_000);
    await chain;
    expect(store.get()).toMatchObject({ idle: { post_reboot: "none" } });
    expect(storage.data).toEqual({ zuv_needs_reboot: "1" });
  });

  test("a failed first scan ends the chain; lists, phase and the update still come", async () => {
    const update = { version: "1.0.9", body: null, date: null, download_and_install: async () => {} } satisfies Update;
    const bridge = fake_bridge({ get_sessions: () => [{ id: "1" }], list_rollbacks: () => [{ filename: "r.ps1" }] }, update);
    const { ctx, store } = flow_context(bridge);
    await flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.get()).toMatchObject({ phase: "idle", idle: { header: null }, update: { available: update }, sessions: [{ id: "1" }], rollbacks: { list: [{ filename: "r.ps1" }] } });
    expect(bridge.names()).not.toContain("check_post_reboot");
  });

  test("a page without a way to the program says so once and makes no call", async () => {
    const bridge = Object.assign(native(), { transport: "none" as const });
    const { ctx, store } = flow_context(bridge);
    await flow.start_up(ctx);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(bridge.calls).toEqual([]);
    expect(store.get()).toMatchObject({ phase: "idle", error: "bridge_missing_token" });
  });
});
