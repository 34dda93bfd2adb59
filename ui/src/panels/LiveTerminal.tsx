import { useEffect, useRef } from "react";
import { PALETTE } from "../constants";
import { useT } from "../lang";
import type { SystemScan } from "../types";
import { MONO } from "../ui";

interface Props {
  scan: SystemScan | null;
  revealed_count: number;
  analysis_text: string | null;
}

const text = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v));

/** The scan, one key per line, as a terminal would print it. */
export function LiveTerminal({ scan, revealed_count, analysis_text }: Props) {
  const { t } = useT();
  const box = useRef<HTMLDivElement>(null);
  const entries = scan ? Object.entries(scan) : [];
  useEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [revealed_count, analysis_text]);
  return (
    <div
      ref={box}
      data-testid="live-terminal"
      style={{
        flex: 1,
        minHeight: 200,
        background: "#010409",
        border: `1px solid ${PALETTE.border}`,
        borderRadius: 10,
        fontFamily: MONO,
        fontSize: 11,
        lineHeight: 1.85,
        overflow: "auto",
        padding: "10px 14px",
      }}
    >
      <div style={{ color: PALETTE.muted }}>{t("live_terminal_header")}</div>
      {entries.slice(0, revealed_count).map(([k, v]) => (
        <div key={k} style={{ display: "flex", gap: 8 }}>
          <span style={{ color: PALETTE.orange, minWidth: 130, flexShrink: 0 }}>{k}</span>
          <span style={{ color: PALETTE.green, minWidth: 0, overflowWrap: "anywhere" }}>{text(v)}</span>
        </div>
      ))}
      {scan && revealed_count < entries.length && <div style={{ color: PALETTE.muted }}>▋</div>}
      {analysis_text && (
        <div style={{ borderTop: `1px solid ${PALETTE.border}`, marginTop: 8, paddingTop: 8 }}>
          <div style={{ color: PALETTE.yellow, fontSize: 10 }}>─ CLAUDE AI ──────────────────</div>
          <div style={{ color: "#94a3b8", whiteSpace: "pre-wrap" }}>{analysis_text}</div>
        </div>
      )}
    </div>
  );
}
