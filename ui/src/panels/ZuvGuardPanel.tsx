import { useState } from "react";
import { PALETTE } from "../constants";
import { error_text } from "../flows";
import { useT } from "../lang";
import { usePage } from "../page_context";
import type { ForegroundContext } from "../types";
import { Card, col, muted, row } from "../ui";

export interface GuardLogEntry {
  ts: number;
  text: string;
  kind: "info" | "ok" | "error";
}

/** The newest entry first, at most 20 kept. */
export const add_log = (log: GuardLogEntry[], entry: GuardLogEntry) => [entry, ...log].slice(0, 20);

/** What the number field stores for what was typed. */
export const clamp_target = (typed: string) => {
  const v = Number(typed);
  return typed.trim() === "" || Number.isNaN(v) ? 0 : Math.min(100, Math.max(0, v));
};

const LOG_COLORS = { error: PALETTE.red, ok: PALETTE.green, info: PALETTE.muted };

export function ZuvGuardPanel({ onClose }: { onClose: () => void }) {
  const { t } = useT();
  const { bridge } = usePage();
  const [ctx, setCtx] = useState<ForegroundContext | null>(null);
  const [active, setActive] = useState(false);
  const [busy, setBusy] = useState(false);
  const [target, setTarget] = useState(10);
  const [log, setLog] = useState<GuardLogEntry[]>([]);
  const note = (text: string, kind: GuardLogEntry["kind"]) => setLog((l) => add_log(l, { ts: Date.now(), text, kind }));

  async function run<T>(call: () => Promise<T>, ok: (v: T) => void, fail: string) {
    setBusy(true);
    try {
      ok(await call());
    } catch (e) {
      note(fail + error_text(e), "error");
    }
    setBusy(false);
  }
  const foreground = () =>
    run(
      () => bridge.invoke("zuvguard_foreground_context"),
      (c) => {
        setCtx(c);
        note(c.supported ? "App en primer plano: " + (c.app_name ?? "desconocida") : t("zuv_guard_panel_unsupported_log"), "info");
      },
      "Error leyendo contexto: ",
    );
  const start = () =>
    run(() => bridge.invoke("zuvguard_start_moderate"), (v) => (setActive(true), note(String(v), "ok")), "No se pudo iniciar la sesión: ");
  const change = () =>
    run(
      () => bridge.invoke("zuvguard_apply_moderate", { operacion: { tipo: "set_sysctl", clave: "vm.swappiness", valor: String(target) } }),
      (v) => note(`vm.swappiness → ${target}: ${String(v).trim()}`, "ok"),
      "Falló al aplicar el cambio: ",
    );
  const stop = () => run(() => bridge.invoke("zuvguard_stop_moderate"), (v) => (setActive(false), note(String(v), "ok")), "Error cerrando la sesión: ");

  const app = ctx === null ? "—" : ctx.supported ? ctx.app_name ?? t("zuv_guard_panel_unknown_app") : t("zuv_guard_panel_unsupported_environment");
  return (
    <Card style={col(12)}>
      <div style={row(8, { justifyContent: "space-between" })}>
        <span style={{ fontWeight: 700, fontSize: 14 }}>{t("zuv_guard_panel_title")}</span>
        <button className="btn-secondary" onClick={onClose}>
          {t("zuv_guard_panel_close_button")}
        </button>
      </div>
      <div style={muted(12)}>{t("zuv_guard_panel_description")}</div>
      <div style={row(10)}>
        <button className="btn-secondary" disabled={busy} onClick={foreground}>
          {t("zuv_guard_panel_check_foreground_button")}
        </button>
        <span style={{ fontSize: 12 }}>{app}</span>
      </div>
      <div style={row(10)}>
        {active ? (
          <>
            <span style={{ color: PALETTE.green, fontSize: 12 }}>{t("zuv_guard_panel_session_active")}</span>
            <button className="btn-secondary" style={{ color: PALETTE.red, borderColor: PALETTE.red + "55" }} disabled={busy} onClick={stop}>
              {t("zuv_guard_panel_stop_session_button")}
            </button>
          </>
        ) : (
          <button className="btn-secondary" style={{ color: PALETTE.green, borderColor: PALETTE.green + "55" }} disabled={busy} onClick={start}>
            {t("zuv_guard_panel_start_session_button")}
          </button>
        )}
      </div>
      <div style={row(10, { opacity: active ? 1 : 0.4 })}>
        <label style={{ fontSize: 12 }}>
          {t("zuv_guard_panel_swappiness_label")}{" "}
          <input
            type="number"
            min={0}
            max={100}
            value={target}
            disabled={!active || busy}
            onChange={(e) => setTarget(clamp_target(e.target.value))}
            style={{ width: 64, background: PALETTE.bg, color: PALETTE.text, border: `1px solid ${PALETTE.border}`, borderRadius: 6, padding: "3px 6px" }}
          />
        </label>
        <button className="btn-secondary" disabled={!active || busy} onClick={change}>
          {t("zuv_guard_panel_apply_change_button")}
        </button>
      </div>
      {log.length > 0 && (
        <div style={{ maxHeight: 140, overflow: "auto", fontSize: 11 }} data-testid="guard-log">
          {log.map((e, i) => (
            <div key={i} style={{ color: LOG_COLORS[e.kind] }}>
              {new Date(e.ts).toLocaleTimeString()} — {e.text}
            </div>
          ))}
        </div>
      )}
    </Card>
  );
}
