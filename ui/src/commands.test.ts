// The page's calls are typed by commands.ts: an unknown name, a renamed or
// missing argument, an argument of the wrong type, or an answer read as the
// wrong type fails the type check (npm run typecheck), which each
// `@ts-expect-error` below requires.
import { describe, expect, expectTypeOf, test } from "vitest";
import { create_bridge, type BridgeWindow, type Invoke } from "./bridge";
import type { CommandAnswer, CommandName } from "./commands";
import type { LostOpt, SystemScan, UpdateOffer } from "./types";

// Never called: only its type check counts.
function calls_that_do_not_compile(invoke: Invoke) {
  // @ts-expect-error: no command has this name
  void invoke("scan_sistem");
  // @ts-expect-error: the argument is called `filename`
  void invoke("execute_rollback", { file: "rollback_1.ps1" });
  // @ts-expect-error: the command needs its arguments
  void invoke("execute_rollback");
  // @ts-expect-error: `value` is a boolean
  void invoke("set_corvel_opt_in", { value: "true" });
  // @ts-expect-error: the scan is not text
  const scan: Promise<string> = invoke("scan_system");
  void scan;
}

describe("the page's typed calls", () => {
  test("each call answers its declared type", () => {
    expectTypeOf<CommandAnswer<"scan_system">>().toEqualTypeOf<SystemScan>();
    expectTypeOf<CommandAnswer<"check_post_reboot">>().toEqualTypeOf<LostOpt[]>();
    expectTypeOf<CommandAnswer<"plugin:updater|check">>().toEqualTypeOf<UpdateOffer | null>();
    expectTypeOf<"plugin:process|restart">().toExtend<CommandName>();
    expect(calls_that_do_not_compile).toBeTypeOf("function");
  });

  test("optional arguments may be left out, and a call without arguments sends an empty object", async () => {
    const posted: unknown[] = [];
    const win = {
      location: { hash: "", pathname: "/", search: "" },
      history: { replaceState() {} },
      webkit: { messageHandlers: { zuv: { postMessage: (m: unknown) => posted.push(JSON.parse(m as string)) } } },
    } as BridgeWindow;
    const bridge = create_bridge(win, () => Promise.reject(new Error("unused")));
    void bridge.invoke("analyze_system", { scanJson: "{}" });
    void bridge.invoke("get_sessions");
    expect(posted).toEqual([
      { id: 1, cmd: "analyze_system", args: { scanJson: "{}" } },
      { id: 2, cmd: "get_sessions", args: {} },
    ]);
  });
});
