import { PALETTE, PROFILES } from "../constants";
import { useT } from "../lang";
import type { TextKey } from "../text_table";
import { Bar, Chip, col, MONO, muted, row } from "../ui";

/** The vendor's API host the analysis goes to, as the progress panel names it. */
export const API_HOST = "api.anthropic.com";

interface Props {
  scan_step: number;
  elapsed: number;
  from_cache: boolean;
  response_ms: number;
  profile: string;
}

const STEPS: [TextKey, string | null][] = [
  ["analysis_progress_step1_label", "/proc · /sys · pactl"],
  ["analysis_progress_step2_label", "sysbench cpu · memory · fio 4K (~8s)"],
  ["analysis_progress_step3_label", `POST ${API_HOST} · claude-sonnet-4-6`],
  ["analysis_progress_step4_label", null],
];

/** How far a step has come: elapsed counts from the start of the run. */
export function step_percent(step: number, scan_step: number, elapsed: number): number | null {
  if (scan_step > step) return 100;
  if (scan_step < step) return null;
  if (step === 2) return Math.min(90, 10 * elapsed);
  if (step === 3) return Math.min(92, 3 * elapsed);
  return Math.min(88, 12 * elapsed);
}

export function AnalysisProgressPanel({ scan_step, elapsed, from_cache, response_ms, profile }: Props) {
  const { t } = useT();
  const chosen = PROFILES.find((p) => p.id === profile);
  return (
    <div style={col(12)}>
      <div style={row(8, { justifyContent: "space-between" })}>
        <span style={{ fontSize: 13, fontWeight: 700 }}>{t("analysis_progress_header")}</span>
        {chosen && (
          <Chip color={PALETTE.orange}>
            {chosen.icon} {t(chosen.label_key)}
          </Chip>
        )}
      </div>
      {STEPS.map(([label, detail], i) => {
        const p = step_percent(i + 1, scan_step, elapsed);
        const done = p === 100 && scan_step > i + 1;
        const color = done ? PALETTE.green : PALETTE.orange;
        return (
          <div key={label} style={col(4, { opacity: p === null ? 0.4 : 1 })}>
            <div style={row(8, { justifyContent: "space-between", fontSize: 12 })}>
              <span>{t(label)}</span>
              {p !== null && <span style={{ color, fontFamily: MONO }}>{p}%</span>}
            </div>
            <div style={muted(10, { fontFamily: MONO })}>{detail ?? t("analysis_progress_step4_detail")}</div>
            {p !== null && <Bar percent={p} color={color} />}
          </div>
        );
      })}
      <div style={row(12, { fontFamily: MONO, fontSize: 11, flexWrap: "wrap" })}>
        {elapsed > 0 && <span style={{ color: PALETTE.muted }}>⏱ {elapsed}s</span>}
        {from_cache && <span style={{ color: PALETTE.yellow }}>{t("analysis_progress_from_cache")}</span>}
        {!from_cache && scan_step >= 2 && <span style={{ color: PALETTE.orange }}>📡 {API_HOST}</span>}
        {response_ms > 0 && !from_cache && <span style={{ color: PALETTE.muted }}>IA: {(response_ms / 1000).toFixed(1)}s</span>}
      </div>
    </div>
  );
}
