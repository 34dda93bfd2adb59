// The results screen's report, saved as a text file by the program.
import { build_report_lines } from "../report";
import type { FlowContext } from "../state";
import { error_text, field } from "./common";

export function report_filename(now: Date): string {
  return `zuv-quillon-report-${now.toISOString().slice(0, 19).replace(/[:.]/g, "-")}.txt`;
}

export async function export_report(ctx: FlowContext): Promise<void> {
  const { profile, run, results } = ctx.store.get();
  if (run.analysis === null) return;
  const now = ctx.now();
  const content = build_report_lines(profile, run.scan, run.analysis, results.script, ctx.t, now).join("\n");
  try {
    const path = await ctx.bridge.invoke("export_report", { content, filename: report_filename(now) });
    ctx.alert("✦ Reporte Quillon guardado en:\n" + field(path));
  } catch (e) {
    ctx.store.set({ error: error_text(e) });
  }
}
