import { PALETTE } from "./constants";
import { score_color } from "./score";

interface ScoreGaugeProps {
  score: number;
  label: string;
  size?: number;
}

/** A circular score dial. The number shows the score as given; only the ring is limited to 0..100. */
export function ScoreGauge({ score, label, size = 110 }: ScoreGaugeProps) {
  const w = size * 0.06;
  const r = (size - w) / 2 - 2;
  const c = 2 * Math.PI * r;
  const f = Math.min(100, Math.max(0, score)) / 100;
  const color = score_color(score);
  return (
    <div style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 6 }}>
      <div style={{ position: "relative", width: size, height: size }}>
        <svg width={size} height={size} style={{ transform: "rotate(-90deg)", display: "block" }}>
          <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke={PALETTE.border} strokeWidth={w} />
          <circle
            cx={size / 2}
            cy={size / 2}
            r={r}
            fill="none"
            stroke={color}
            strokeWidth={w}
            strokeDasharray={`${c * f} ${c * (1 - f)}`}
            strokeLinecap="round"
          />
        </svg>
        <div
          style={{
            position: "absolute",
            inset: 0,
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            justifyContent: "center",
            gap: 1,
          }}
        >
          <span style={{ fontSize: size * 0.26, fontWeight: 800, color, lineHeight: 1 }}>{score}</span>
          <span style={{ fontSize: size * 0.11, color: PALETTE.muted, lineHeight: 1 }}>/100</span>
        </div>
      </div>
      <div style={{ fontSize: 11, color: PALETTE.muted, letterSpacing: 0.3 }}>{label}</div>
    </div>
  );
}
