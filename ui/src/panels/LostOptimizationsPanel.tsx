import { PALETTE } from "../constants";
import { useT } from "../lang";
import type { LostOpt } from "../types";
import { row } from "../ui";

interface Props {
  lost: LostOpt[];
  reapplying: boolean;
  onReapply: () => void;
  onIgnore: () => void;
}

// The plural changes the stems too (optimizaciones, perdieron), not only the endings.
export const lost_heading = (n: number) =>
  `${n} ${n > 1 ? "optimizaciones se perdieron" : "optimización se perdió"} tras el reinicio`;

export function LostOptimizationsPanel({ lost, reapplying, onReapply, onIgnore }: Props) {
  const { t } = useT();
  return (
    <div style={{ background: "#1a0e04", border: `1px solid ${PALETTE.orange}`, borderRadius: 10, padding: 14 }}>
      <div style={{ fontWeight: 700, marginBottom: 8 }}>🔄 {lost_heading(lost.length)}</div>
      {lost.map((o) => (
        <div key={o.key} style={{ fontSize: 12, marginBottom: 2 }}>
          <span style={{ color: PALETTE.orange }}>·</span> <b>{o.label}</b>: era {o.expected}, ahora {o.current}
        </div>
      ))}
      <div style={row(8, { marginTop: 10 })}>
        <button className="btn-primary" style={{ padding: "8px 18px", fontSize: 13 }} disabled={reapplying} onClick={onReapply}>
          {reapplying ? t("lost_opts_reapplying") : t("lost_opts_reapply_now")}
        </button>
        <button className="btn-secondary" onClick={onIgnore}>
          {t("ignore_button")}
        </button>
      </div>
    </div>
  );
}
