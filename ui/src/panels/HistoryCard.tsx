import { PALETTE } from "../constants";
import { format_session_date } from "../format";
import { useT } from "../lang";
import { score_color } from "../score";
import type { Session } from "../types";
import { Card, Chip, MONO, muted, row } from "../ui";

export function HistoryCard({ sessions, onClear }: { sessions: Session[]; onClear: () => void }) {
  const { t } = useT();
  return (
    <Card>
      <div style={row(8, { justifyContent: "space-between", marginBottom: 8 })}>
        <span style={muted(10, { textTransform: "uppercase" })}>Historial · PC quedó en {sessions[0]?.score_after}/100 tras la última sesión</span>
        <button onClick={onClear} style={{ background: "none", border: "none", color: PALETTE.muted, fontSize: 11, cursor: "pointer" }}>
          {t("history_clear")}
        </button>
      </div>
      {sessions.slice(0, 5).map((s, i) => {
        const d = s.score_after - s.score_before;
        return (
          <div key={s.id} data-testid="history-row" style={row(10, { justifyContent: "space-between", padding: "8px 0", borderTop: i ? `1px solid ${PALETTE.border}` : "none" })}>
            <div>
              <div style={{ fontSize: 12 }}>{format_session_date(s.timestamp)}</div>
              <div style={muted(10, { fontFamily: MONO })}>{s.scan_summary}</div>
            </div>
            <div style={row(10)}>
              <div style={{ textAlign: "right" }}>
                <div style={{ fontSize: 13, fontWeight: 700 }}>
                  <span style={{ color: score_color(s.score_before) }}>{s.score_before}</span> →{" "}
                  <span style={{ color: score_color(s.score_after) }}>{s.score_after}</span>
                </div>
                <div style={muted(10)}>{(s.optimizations_applied ?? []).length} opts</div>
              </div>
              <Chip color={d > 0 ? PALETTE.green : PALETTE.red}>{d > 0 ? `+${d}` : d}</Chip>
            </div>
          </div>
        );
      })}
    </Card>
  );
}
