import type { ReactNode } from "react";
import { PALETTE } from "../constants";
import * as flow from "../flows";
import { useT } from "../lang";
import { usePage, usePageState } from "../page_context";
import { AnalysisProgressPanel } from "../panels/AnalysisProgressPanel";
import { AnalysisStepsPanel } from "../panels/AnalysisStepsPanel";
import { LiveMetricsPanel } from "../panels/LiveMetricsPanel";
import { LiveTerminal } from "../panels/LiveTerminal";
import { ScoreGauge } from "../ScoreGauge";
import type { MaintenanceStatus } from "../state";
import type { TextKey } from "../text_table";
import { col, MONO, muted, Note, row } from "../ui";

const MAINTENANCE: Partial<Record<MaintenanceStatus, [string, TextKey]>> = {
  running: ["⏳", "disk_maintenance_running"],
  done: ["✓", "disk_maintenance_done"],
  error: ["⚠", "disk_maintenance_error"],
};

/** The scanning, applying and done phases: progress and live figures on the left, steps and terminal on the right. */
export function ProcessScreen({ banner }: { banner: ReactNode }) {
  const { t } = useT();
  const ctx = usePage();
  const s = usePageState();
  const done = s.phase === "done";
  const keys = s.run.scan ? Object.keys(s.run.scan).length : 0;
  const maintenance = MAINTENANCE[s.apply.maintenance_status];
  return (
    <div style={{ flex: 1, display: "flex", minHeight: 0 }}>
      <div style={col(16, { width: "44%", flexShrink: 0, background: "#0a0d12", borderRight: `1px solid ${PALETTE.border}`, padding: 20, overflow: "auto" })}>
        <AnalysisProgressPanel scan_step={s.run.step} elapsed={s.run.elapsed} from_cache={s.run.from_cache} response_ms={s.run.response_ms} profile={s.profile} />
        {s.phase === "scanning" && s.run.instant_score !== null && s.run.step >= 2 && (
          <ScoreGauge score={s.run.instant_score} label={t("process_instant_score_label")} size={84} />
        )}
        {done && (
          <div style={col(10, { alignItems: "center" })}>
            <div style={row(14)}>
              <ScoreGauge score={s.run.analysis?.score_actual ?? 0} label={t("process_before_label")} size={72} />
              <span style={{ color: PALETTE.muted }}>→</span>
              <ScoreGauge score={s.run.verified_score ?? 0} label={t("process_verified_label")} size={72} />
            </div>
            <div style={muted(11, { textAlign: "center" })}>{t("process_verified_score_note")}</div>
            {s.run.scan && (
              <button className="btn-secondary" onClick={() => flow.open_share(ctx)}>
                {t("process_share_score_button")}
              </button>
            )}
          </div>
        )}
        <LiveMetricsPanel active />
      </div>
      <div style={col(0, { flex: 1, minWidth: 0 })}>
        {/* Above the scrolling part, so an error stays in view however far the column is scrolled. */}
        {s.error !== null && <div style={{ padding: "16px 20px 0 16px" }}>{banner}</div>}
        <div data-testid="process-column" style={col(12, { flex: 1, minHeight: 0, overflow: "auto", padding: `${s.error !== null ? 12 : 16}px 20px 16px 16px` })}>
          {s.phase === "scanning" && <AnalysisStepsPanel scan_step={s.run.step} />}
          {done && (
            <Note color={PALETTE.green}>
              <div tabIndex={-1} data-focus-fallback style={{ fontWeight: 700, color: PALETTE.green }}>
                ✓ {t("done_banner_title")}
              </div>
              <div style={muted(12)}>{t("done_banner_subtitle")}</div>
            </Note>
          )}
          {done && maintenance && (
            <Note color={s.apply.maintenance_status === "error" ? PALETTE.red : PALETTE.muted} style={{ fontSize: 12 }}>
              {maintenance[0]} {t(maintenance[1])}
            </Note>
          )}
          <div style={row(8, { fontSize: 12 })}>
            {[PALETTE.red, PALETTE.yellow, PALETTE.green].map((c) => (
              <span key={c} style={{ width: 10, height: 10, borderRadius: 5, background: c }} />
            ))}
            {/* While scanning the terminal is the screen's subject: focus lands on its title. */}
            <span tabIndex={s.phase === "scanning" ? -1 : undefined} data-focus-fallback={s.phase === "scanning" || undefined} style={{ flex: 1, color: PALETTE.muted }}>
              {t("process_live_analysis_title")}
            </span>
            {s.run.scan && (
              <span style={{ color: PALETTE.green, fontFamily: MONO }}>
                {s.run.revealed_count}/{keys} métricas
              </span>
            )}
          </div>
          <LiveTerminal scan={s.run.scan} revealed_count={s.run.revealed_count} analysis_text={s.phase === "scanning" ? s.run.analysis?.analisis ?? null : null} />
          {s.phase === "applying" && (
            <Note color={PALETTE.orange}>
              <div tabIndex={-1} data-focus-fallback style={{ fontWeight: 700, color: PALETTE.orange }}>
                {t("applying_panel_title")}
              </div>
              <div style={{ fontSize: 12 }}>{t("applying_panel_body")}</div>
              <div style={muted(11)}>{t("applying_panel_hint")}</div>
            </Note>
          )}
          {done && s.apply.output && (
            <pre data-testid="apply-output" style={{ flexShrink: 0, fontFamily: MONO, fontSize: 11, color: PALETTE.green, maxHeight: 120, overflow: "auto", whiteSpace: "pre-wrap" }}>
              {s.apply.output}
            </pre>
          )}
          {done && s.reboot.pending && (
            <Note color={PALETTE.red} style={col(8)}>
              <div>{t("done_reboot_recommended")}</div>
              <div style={row(8)}>
                <button className="btn-primary" style={{ background: PALETTE.red, padding: "8px 18px", fontSize: 13 }} onClick={() => flow.reboot_now(ctx)}>
                  {t("reboot_now_button")}
                </button>
                <button className="btn-secondary" onClick={() => flow.reboot_later(ctx)}>
                  {t("later_button")}
                </button>
              </div>
            </Note>
          )}
          {done && (
            <button className="btn-primary" onClick={() => flow.new_analysis(ctx)}>
              {t("new_analysis_button")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
