import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { results_context } from "./fixtures";
import * as flow from "./index";

beforeEach(() => vi.useFakeTimers({ now: new Date("2026-12-14T13:38:07.250Z") }));
afterEach(() => vi.useRealTimers());

describe("report export", () => {
  test("file name from the UTC time; the saved path is announced", async () => {
    const { bridge, ctx, alerts } = await results_context({ export_report: () => "C:\\Users\\ana\\zuv-quillon-report-2026-12-14T13-38-07.txt" });
    await flow.export_report(ctx);
    const args = bridge.calls[0]![1] as { content: string; filename: string };
    expect(args.filename).toBe("zuv-quillon-report-2026-12-14T13-38-07.txt");
    expect(args.content.split("\n")[0]).toBe("╔" + "═".repeat(54) + "╗");
    expect(args.content).toContain("Score actual: 43/100");
    expect(alerts).toEqual(["✦ Reporte Quillon guardado en:\nC:\\Users\\ana\\zuv-quillon-report-2026-12-14T13-38-07.txt"]);
  });

  test("a refused export shows the banner and no alert", async () => {
    const { ctx, store, alerts } = await results_context({ export_report: () => Promise.reject("Nombre de archivo inválido") });
    await flow.export_report(ctx);
    expect([store.get().error, alerts]).toEqual(["Nombre de archivo inválido", []]);
  });
});
