import { PALETTE } from "../constants";
import { useT } from "../lang";
import type { TextKey } from "../text_table";
import { col, muted, row } from "../ui";

const STEPS: [TextKey, string | null][] = [
  ["steps_panel_step1_label", "/proc · /sys · pactl"],
  ["steps_panel_step2_label", "sysbench cpu · memory · fio 4K"],
  ["steps_panel_step3_label", "claude-sonnet-4-6"],
  ["steps_panel_step4_label", null],
];

export function AnalysisStepsPanel({ scan_step }: { scan_step: number }) {
  const { t } = useT();
  return (
    <div style={col(6)}>
      {STEPS.map(([label, sub], i) => {
        const n = i + 1;
        const done = scan_step > n;
        const current = scan_step === n;
        const color = done ? PALETTE.green : current ? PALETTE.orange : PALETTE.border;
        return (
          <div
            key={n}
            data-state={done ? "done" : current ? "current" : "pending"}
            style={row(10, {
              padding: "8px 12px",
              borderRadius: 8,
              background: done || current ? color + "10" : PALETTE.card,
              border: `1px solid ${done || current ? color + "44" : PALETTE.border}`,
              opacity: done || current ? 1 : 0.45,
            })}
          >
            <span
              style={{
                width: 22,
                height: 22,
                borderRadius: 11,
                background: done || current ? color : "transparent",
                border: `1px solid ${color}`,
                color: done ? "#000" : current ? "#fff" : PALETTE.muted,
                fontSize: 11,
                fontWeight: 700,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              {done ? "✓" : n}
            </span>
            <div>
              <div style={{ fontSize: 13, color: done ? PALETTE.green : current ? PALETTE.text : PALETTE.muted }}>{t(label)}</div>
              <div style={muted(10)}>{sub ?? t("steps_panel_step4_sublabel")}</div>
            </div>
          </div>
        );
      })}
    </div>
  );
}
