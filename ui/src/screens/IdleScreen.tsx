import { PALETTE } from "../constants";
import * as flow from "../flows";
import { useT } from "../lang";
import { usePage, usePageState } from "../page_context";
import { CorvelConsentBanner } from "../panels/CorvelConsentBanner";
import { HistoryCard } from "../panels/HistoryCard";
import { LostOptimizationsPanel } from "../panels/LostOptimizationsPanel";
import { ProfilePicker } from "../panels/ProfilePicker";
import { RollbackPanel } from "../panels/RollbackPanel";
import { StartupItemsPanel } from "../panels/StartupItemsPanel";
import { ZuvGuardPanel } from "../panels/ZuvGuardPanel";
import { ScoreGauge } from "../ScoreGauge";
import type { Session } from "../types";
import { Card, col, MONO, muted, Note, row } from "../ui";

const Arrow = () => <span style={{ fontSize: 22, color: PALETTE.muted }}>→</span>;

/** The score dials of the main card, from the stored sessions (newest first). */
export function IdleScores({ sessions }: { sessions: Session[] }) {
  const { t } = useT();
  const [newest, previous] = sessions;
  if (newest === undefined) {
    return (
      <div style={col(6, { alignItems: "center" })}>
        <div
          style={{
            width: 120,
            height: 120,
            borderRadius: 60,
            border: `7px solid ${PALETTE.border}`,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            fontSize: 36,
            color: PALETTE.muted,
          }}
        >
          ?
        </div>
        <div style={muted(11)}>{t("idle_analyze_for_score")}</div>
      </div>
    );
  }
  if (previous === undefined) {
    return (
      <div style={row(18, { justifyContent: "center" })}>
        <div style={col(6, { alignItems: "center" })}>
          <span style={{ fontSize: 48, color: PALETTE.muted, lineHeight: 1 }}>—</span>
          <span style={muted(11)}>{t("idle_before_zuv")}</span>
        </div>
        <Arrow />
        <ScoreGauge score={newest.score_after} label={t("idle_after_optimizing")} size={120} />
      </div>
    );
  }
  const d = newest.score_after - previous.score_after;
  return (
    <div style={row(18, { justifyContent: "center" })}>
      <ScoreGauge score={previous.score_after} label={t("idle_score_two_sessions_ago")} size={100} />
      <div style={col(2, { alignItems: "center" })}>
        <Arrow />
        <span data-testid="idle-diff" style={{ fontSize: 12, fontWeight: 700, color: d >= 0 ? PALETTE.green : PALETTE.red }}>
          {d >= 0 ? `+${d}` : d} pts
        </span>
      </div>
      <ScoreGauge score={newest.score_after} label={t("idle_score_last_session")} size={120} />
    </div>
  );
}

export function IdleScreen() {
  const { t } = useT();
  const ctx = usePage();
  const s = usePageState();
  const { store } = ctx;
  const h = s.idle.header;
  return (
    <>
      <CorvelConsentBanner />
      {s.idle.post_reboot === "checking" && <Note color={PALETTE.orange}>⏳ {t("idle_post_reboot_checking")}</Note>}
      {s.idle.post_reboot === "ok" && (
        <Note color={PALETTE.green} style={row(10)}>
          <span style={{ color: PALETTE.green }}>✓</span>
          <div style={{ flex: 1 }}>
            <div style={{ fontWeight: 700, color: PALETTE.green }}>{t("idle_post_reboot_ok_title")}</div>
            <div style={muted(12)}>{t("idle_post_reboot_ok_body")}</div>
          </div>
          <button aria-label="✕" onClick={() => store.set({ idle: { post_reboot: "none" } })} style={{ background: "none", border: "none", color: PALETTE.muted, cursor: "pointer" }}>
            ✕
          </button>
        </Note>
      )}
      {s.lost.items.length > 0 && (
        <LostOptimizationsPanel lost={s.lost.items} reapplying={s.lost.reapplying} onReapply={() => flow.reapply_lost(ctx)} onIgnore={() => store.set({ lost: { items: [] } })} />
      )}
      {s.rollbacks.open && s.rollbacks.list.length > 0 && (
        <RollbackPanel
          rollbacks={s.rollbacks.list}
          restoring={s.rollbacks.restoring}
          onRestore={(f) => flow.restore_rollback(ctx, f)}
          onClose={() => store.set({ rollbacks: { open: false } })}
        />
      )}
      {s.zuvguard.open && <ZuvGuardPanel onClose={() => store.set({ zuvguard: { open: false } })} />}
      {s.startup.open && (
        <StartupItemsPanel
          items={s.startup.items}
          selection={s.startup.selection}
          status={s.startup.status}
          failed={s.startup.failed}
          message={s.startup.message}
          onToggle={(id) => flow.toggle_startup(ctx, id)}
          onDisable={() => flow.disable_startup(ctx)}
          onReactivate={(id) => flow.reactivate_startup(ctx, id)}
          onClose={() => store.set({ startup: { open: false } })}
        />
      )}
      <Card style={col(18, { padding: 24 })}>
        <div data-testid="hardware-line" style={row(6, { fontFamily: MONO, fontSize: 11, color: PALETTE.muted, flexWrap: "wrap" })}>
          <span style={{ color: PALETTE.orange }}>⚙</span>
          <span>{h === null ? t("idle_detecting_cpu") : h.cpu || t("idle_cpu_fallback")}</span>·<span>{h === null ? "…" : h.ram}</span>·
          <span>{h?.system || t("idle_system_fallback")}</span>
          {s.idle.scan && (
            <>
              ·<span>kernel {String(s.idle.scan.kernel_version ?? "")}</span>
            </>
          )}
        </div>
        <IdleScores sessions={s.sessions} />
        <ProfilePicker profile={s.profile} onChoose={(id) => flow.choose_profile(ctx, id)} />
        <button className="btn-primary" data-focus-fallback style={{ fontSize: 16, padding: "14px 32px" }} onClick={() => flow.run_analysis(ctx)}>
          {t("idle_analyze_button")}
        </button>
        <div style={muted(11, { textAlign: "center" })}>{t("idle_analyze_details")}</div>
      </Card>
      {s.sessions.length > 0 && <HistoryCard sessions={s.sessions} onClear={() => flow.clear_history(ctx)} />}
    </>
  );
}
