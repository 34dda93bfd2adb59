import { describe, expect, test } from "vitest";
import { create_store, initial_state, merge } from "./state";
import { SAMPLE_SCAN } from "./testing";

describe("a patch", () => {
  test("changes only the fields it names inside a group and leaves the other groups as they are", () => {
    const before = merge(initial_state("gaming"), { run: { scan: SAMPLE_SCAN, step: 2 }, results: { script: "s" } });
    const after = merge(before, { run: { step: 3 }, error: "x" });
    expect(after.run).toEqual({ ...before.run, step: 3 });
    expect(after.run.scan).toBe(SAMPLE_SCAN);
    expect(after.results).toBe(before.results);
    expect([after.error, after.profile]).toEqual(["x", "gaming"]);
    expect(before.run.step).toBe(2);
  });

  test.each([
    ["a new scan shows all its lines", { scan: SAMPLE_SCAN }, Object.keys(SAMPLE_SCAN).length],
    ["no scan shows none", { scan: null }, 0],
    ["a count given with the scan stands", { scan: SAMPLE_SCAN, revealed_count: 2 }, 2],
    ["a patch without a scan keeps the count", { step: 4 }, 5],
  ] as const)("in the store: %s", (_name, run, count) => {
    const store = create_store(merge(initial_state("balanced"), { run: { revealed_count: 5 } }));
    store.set({ run });
    expect(store.get().run.revealed_count).toBe(count);
  });
});
