import { useEffect, useState } from "react";
import { PALETTE } from "../constants";
import { useT } from "../lang";
import { rows_for, STATUS_COLORS, STATUS_LABELS } from "../live_metrics";
import { usePage } from "../page_context";
import type { LiveMetrics } from "../types";
import { Bar, Chip, col, MONO, muted, row } from "../ui";

export const LIVE_POLL_MS = 400;

/** Live figures, polled every 400 ms while active; a failed poll keeps the last record. */
export function LiveMetricsPanel({ active }: { active: boolean }) {
  const { t } = useT();
  const { bridge } = usePage();
  const [m, setM] = useState<LiveMetrics | null>(null);
  useEffect(() => {
    if (!active) return;
    // Each poll stands alone: a slow answer does not hold up the next one.
    const poll = () => void bridge.invoke("get_live_metrics").then(setM, () => {});
    poll();
    const timer = setInterval(poll, LIVE_POLL_MS);
    return () => clearInterval(timer);
  }, [active, bridge]);

  if (m === null) {
    return (
      <div style={row(8, muted(12))}>
        <span style={{ width: 8, height: 8, borderRadius: 4, background: PALETTE.orange, animation: "pulse 1.2s infinite" }} />
        {t("live_optimizing_panel_starting_monitor")}
      </div>
    );
  }
  return (
    <div style={col(6)} data-testid="live-metrics">
      <div style={row(8, { justifyContent: "space-between", fontSize: 12 })}>
        <span style={{ fontWeight: 700 }}>{t("live_optimizing_panel_realtime_status")}</span>
        <span style={{ color: PALETTE.green, fontSize: 10 }}>⬤ LIVE 400ms</span>
      </div>
      {rows_for(m).map((r) => {
        const status = r.status(m);
        const color = STATUS_COLORS[status];
        return (
          <div key={r.id} data-row={r.id} style={col(4, { background: color + "06", borderRadius: 8, padding: "8px 10px" })}>
            <div style={row(8, { justifyContent: "space-between" })}>
              <div>
                <div style={{ fontSize: 12 }}>{r.label}</div>
                <div style={muted(10)}>{r.sublabel}</div>
              </div>
              <Chip color={color}>{STATUS_LABELS[status]}</Chip>
            </div>
            <div style={{ fontSize: 11, fontWeight: 700, fontFamily: MONO, color, transition: "color 0.6s" }}>{r.value(m)}</div>
            <Bar percent={r.percent(m)} color={color} height={5} track="#1a1f2e" />
          </div>
        );
      })}
    </div>
  );
}
