import { PALETTE, PROFILES } from "../constants";
import { useT } from "../lang";
import { Bar, Chip, col, MONO, muted, row } from "../ui";

/** The vendor's API host the analysis goes to, as the progress panel names it. */
export const API_HOST = "api.anthropic.com";

interface Props {
  scanStep: number;
  elapsed: number;
  fromCache: boolean;
  responseMs: number;
  profile: string;
}

const STEPS: [string, string | null][] = [
  ["analysis_progress_step1_label", "/proc · /sys · pactl"],
  ["analysis_progress_step2_label", "sysbench cpu · memory · fio 4K (~8s)"],
  ["analysis_progress_step3_label", `POST ${API_HOST} · claude-sonnet-4-6`],
  ["analysis_progress_step4_label", null],
];

/** How far a step has come: elapsed counts from the start of the run. */
export function step_percent(step: number, scanStep: number, elapsed: number): number | null {
  if (scanStep > step) return 100;
  if (scanStep < step) return null;
  if (step === 2) return Math.min(90, 10 * elapsed);
  if (step === 3) return Math.min(92, 3 * elapsed);
  return Math.min(88, 12 * elapsed);
}

export function AnalysisProgressPanel({ scanStep, elapsed, fromCache, responseMs, profile }: Props) {
  const { t } = useT();
  const chosen = PROFILES.find((p) => p.id === profile);
  return (
    <div style={col(12)}>
      <div style={row(8, { justifyContent: "space-between" })}>
        <span style={{ fontSize: 13, fontWeight: 700 }}>{t("analysis_progress_header")}</span>
        {chosen && (
          <Chip color={PALETTE.orange}>
            {chosen.icon} {t(chosen.labelKey)}
          </Chip>
        )}
      </div>
      {STEPS.map(([label, detail], i) => {
        const p = step_percent(i + 1, scanStep, elapsed);
        const done = p === 100 && scanStep > i + 1;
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
        {fromCache && <span style={{ color: PALETTE.yellow }}>{t("analysis_progress_from_cache")}</span>}
        {!fromCache && scanStep >= 2 && <span style={{ color: PALETTE.orange }}>📡 {API_HOST}</span>}
        {responseMs > 0 && !fromCache && <span style={{ color: PALETTE.muted }}>IA: {(responseMs / 1000).toFixed(1)}s</span>}
      </div>
    </div>
  );
}
