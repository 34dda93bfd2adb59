import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { flow_context } from "../testing";
import { native } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("settings a reboot undid", () => {
  test("re-apply: the lost list is sent, the rollbacks listed afresh, a fresh scan checked, the answer is the new list", async () => {
    const lost = [{ key: "nagle", label: "Nagle", expected: "off", current: "on" }];
    const row = (n: number) => ({ filename: `rollback_${n}.ps1`, timestamp: n, date_human: `día ${n}` });
    const rollbacks = [row(2), row(1)];
    const bridge = native({ reapply_lost_opts: () => "ok", check_post_reboot: () => [], list_rollbacks: () => rollbacks });
    const { ctx, store } = flow_context(bridge, { lost: { items: lost }, error: "old", rollbacks: { list: [row(1)] } });
    await flow.reapply_lost(ctx);
    expect(bridge.names()).toEqual(["reapply_lost_opts", "list_rollbacks", "scan_system", "check_post_reboot"]);
    expect(bridge.calls[0]![1]).toEqual({ lostJson: JSON.stringify(lost) });
    expect(store.get()).toMatchObject({ lost: { items: [], reapplying: false }, error: null, rollbacks: { list: rollbacks } });
  });

  test("a re-apply whose rollback list cannot be read keeps the old list", async () => {
    const old = [{ filename: "rollback_1.ps1", timestamp: 1, date_human: "día 1" }];
    const bridge = native({ reapply_lost_opts: () => "ok", list_rollbacks: () => Promise.reject("ilegible") });
    const { ctx, store } = flow_context(bridge, { lost: { items: [{ key: "k", label: "L", expected: "1", current: "0" }] }, rollbacks: { list: old } });
    await flow.reapply_lost(ctx);
    expect(store.get()).toMatchObject({ rollbacks: { list: old }, lost: { items: [] }, error: null });
  });

  test("a failed re-apply keeps the list and shows the text", async () => {
    const lost = [{ key: "k", label: "L", expected: "1", current: "0" }];
    const { ctx, store } = flow_context(native({ reapply_lost_opts: () => Promise.reject("Cancelado por el usuario") }), { lost: { items: lost } });
    await flow.reapply_lost(ctx);
    expect(store.get()).toMatchObject({ lost: { items: lost, reapplying: false }, error: "Cancelado por el usuario" });
  });
});
