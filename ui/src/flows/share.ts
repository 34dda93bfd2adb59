// The score card of the done screen and the lines that go with it.
import { MASCOT_PATH } from "../constants";
import { make_score_card } from "../score_card";
import type { FlowContext } from "../state";
import { field } from "./common";

export async function open_share(ctx: FlowContext): Promise<void> {
  const { run } = ctx.store.get();
  if (run.scan === null) return;
  const before = run.analysis?.score_actual ?? 0;
  const after = run.verified_score ?? run.analysis?.score_optimizado ?? 0;
  const scan = run.scan;
  const canvas = await make_score_card(
    before,
    after,
    field(scan.cpu_model),
    typeof scan.mem_total_mb === "number" ? scan.mem_total_mb : 0,
    field(scan.distro_id),
    field(scan.distro_version),
    MASCOT_PATH,
  );
  ctx.store.set({ share: { canvas, url: canvas.toDataURL("image/png"), before, after, windows: scan.distro_id === "windows" } });
}

/** The two lines of the share box. */
export function share_lines(before: number, after: number, windows: boolean): [string, string] {
  const system = windows ? "Windows" : "Linux";
  return [`My ${system} score went from ${before} to ${after}/100 with ZUV 🚀`, `Optimize yours free at brovalink.com #ZUVScore #${system}`];
}
