// Small shared pieces of the page's look.
import type { CSSProperties, ReactNode } from "react";
import { PALETTE } from "./constants";

export const MONO = "'JetBrains Mono', 'Fira Code', 'Cascadia Code', monospace";

export const row = (gap = 8, extra?: CSSProperties): CSSProperties => ({ display: "flex", alignItems: "center", gap, ...extra });
export const col = (gap = 8, extra?: CSSProperties): CSSProperties => ({ display: "flex", flexDirection: "column", gap, ...extra });

export function Card({ children, style }: { children?: ReactNode; style?: CSSProperties }) {
  return (
    <div className="card fade-in" style={{ padding: 16, ...style }}>
      {children}
    </div>
  );
}

/** A tinted box: background colour + alpha "18", border + alpha "44". */
export function Note({ color, children, style }: { color: string; children?: ReactNode; style?: CSSProperties }) {
  return <div style={{ background: color + "18", border: `1px solid ${color}44`, borderRadius: 10, padding: "10px 14px", fontSize: 13, ...style }}>{children}</div>;
}

export function Chip({ color, bg, children }: { color: string; bg?: string; children?: ReactNode }) {
  return (
    <span style={{ fontSize: 10, fontWeight: 700, color, background: bg ?? color + "18", borderRadius: 6, padding: "2px 7px", whiteSpace: "nowrap" }}>
      {children}
    </span>
  );
}

export const muted = (size = 12, extra?: CSSProperties): CSSProperties => ({ fontSize: size, color: PALETTE.muted, ...extra });

/** A 3 or 5 px progress bar. */
export function Bar({ percent, color, height = 3, track = PALETTE.border }: { percent: number; color: string; height?: number; track?: string }) {
  return (
    <div style={{ height, background: track, borderRadius: height, overflow: "hidden" }}>
      <div style={{ width: `${percent}%`, height: "100%", background: color, transition: "width 0.6s, background 0.6s" }} />
    </div>
  );
}
