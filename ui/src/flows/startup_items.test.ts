import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fake_bridge, flow_context } from "../testing";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("startup programs", () => {
  const ITEMS = [
    { id: "Run::A", name: "A", location: "Run", trust: "Safe", enabled: true },
    { id: "Run::B", name: "B", location: "Run", trust: "Review", enabled: true },
    { id: "Run::C", name: "C", location: "Run", trust: "Orphan", enabled: true },
    { id: "Run::D", name: "D", location: "Run", trust: "NeverTouch", enabled: true },
  ];

  test("startup programs: Safe and Orphan preselected, switched off one by one in selection order, message kept over the reload", async () => {
    const switched: string[] = [];
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: (a) => void switched.push(`${a.id}=${a.enabled}`) });
    const { ctx, store } = flow_context(bridge);
    await flow.load_startup(ctx);
    expect(store.get().startup.selection).toEqual(["Run::A", "Run::C"]);
    flow.toggle_startup(ctx, "Run::A");
    flow.toggle_startup(ctx, "Run::B");
    flow.toggle_startup(ctx, "Run::A");
    await flow.disable_startup(ctx);
    expect(switched).toEqual(["Run::C=false", "Run::B=false", "Run::A=false"]);
    expect(store.get().startup.message).toBe("3 programas de inicio desactivados. Se notará en el próximo arranque.");
    expect(bridge.names().at(-1)).toBe("list_startup_items");
    await flow.load_startup(ctx);
    expect(store.get().startup.message).toBeNull();
  });

  test.each([
    [1, "1 programa de inicio desactivado. Se notará en el próximo arranque."],
    [2, "2 programas de inicio desactivados. Se notará en el próximo arranque."],
  ])("%i switched off reads %s", async (n, message) => {
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: () => "ok" });
    const { ctx, store } = flow_context(bridge, { startup: { selection: ["Run::A", "Run::B"].slice(0, n) } });
    await flow.disable_startup(ctx);
    expect(store.get().startup.message).toBe(message);
  });

  test("entries already switched off are never preselected", async () => {
    const items = [
      { id: "Run::A", name: "A", location: "Run", trust: "Safe", enabled: false },
      { id: "Run::B", name: "B", location: "Run", trust: "Orphan", enabled: false },
      { id: "Run::C", name: "C", location: "Run", trust: "Orphan", enabled: true },
      { id: "Run::D", name: "D", location: "Run", trust: "Review", enabled: false },
      { id: "Run::E", name: "E", location: "Run", trust: "Safe", enabled: true },
    ];
    const bridge = fake_bridge({ list_startup_items: () => items });
    const { ctx, store } = flow_context(bridge);
    await flow.load_startup(ctx);
    expect(store.get().startup.selection).toEqual(["Run::C", "Run::E"]);
  });

  test("the first refused switch stops the loop without a reload", async () => {
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: (a) => (a.id === "Run::B" ? Promise.reject("Acceso denegado") : "ok") });
    const { ctx, store } = flow_context(bridge, { startup: { selection: ["Run::A", "Run::B", "Run::C"] } });
    await flow.disable_startup(ctx);
    expect(bridge.names()).toEqual(["set_startup_item_enabled", "set_startup_item_enabled"]);
    expect(store.get()).toMatchObject({ error: "Acceso denegado", startup: { status: "idle", message: null } });
  });

  test("a switch reads the list again at its end: the status is both at once, then idle", async () => {
    const bridge = fake_bridge({ list_startup_items: () => ITEMS, set_startup_item_enabled: () => "ok" });
    const { ctx, store } = flow_context(bridge, { startup: { selection: ["Run::A"] } });
    const seen: string[] = [];
    store.subscribe(() => seen.at(-1) !== store.get().startup.status && seen.push(store.get().startup.status));
    await flow.disable_startup(ctx);
    expect(seen).toEqual(["switching", "reloading", "switching", "idle"]);
  });
});
