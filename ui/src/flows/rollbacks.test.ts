import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { flow_context, type Handler } from "../testing";
import { FRESH, native } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("rollback panel", () => {
  test("restore: the restored machine is scanned and recorded as the state to keep, then the alert", async () => {
    const bridge = native({ execute_rollback: () => "ok", scan_system: () => FRESH });
    const { ctx, store, alerts } = flow_context(bridge, { error: "old" });
    await flow.restore_rollback(ctx, "rollback_1.ps1");
    expect(bridge.calls).toEqual([
      ["execute_rollback", { filename: "rollback_1.ps1" }],
      ["scan_system", {}],
      ["save_applied_state", { scanJson: JSON.stringify(FRESH) }],
    ]);
    expect(alerts).toEqual(["rollback_success_alert"]);
    expect(store.get()).toMatchObject({ rollbacks: { restoring: false }, error: null });
  });

  const refused: Record<string, Handler> = { execute_rollback: () => Promise.reject("Rollback no encontrado") };
  const unscanned: Record<string, Handler> = { execute_rollback: () => "ok", scan_system: () => Promise.reject("x") };
  test.each([
    ["a refused restore records nothing and shows its text", refused, ["execute_rollback"], [], "Rollback no encontrado"],
    ["a failed scan after the restore keeps the old record, the restore still succeeded", unscanned, ["execute_rollback", "scan_system"], ["rollback_success_alert"], null],
  ] as const)("%s", async (_name, handlers, names, shown, error) => {
    const bridge = native(handlers);
    const { ctx, store, alerts } = flow_context(bridge);
    await flow.restore_rollback(ctx, "rollback_1.ps1");
    expect([bridge.names(), alerts, store.get().error, store.get().rollbacks.restoring]).toEqual([names, shown, error, false]);
  });
});
