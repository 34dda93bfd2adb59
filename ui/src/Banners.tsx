import { PALETTE } from "./constants";
import { cancel_reboot } from "./flows";
import { useT } from "./lang";
import { usePage, usePageState } from "./page_context";
import { row } from "./ui";

export function ErrorBanner() {
  const { t } = useT();
  const { store } = usePage();
  const { error } = usePageState();
  if (error === null) return null;
  return (
    <div
      role="alert"
      style={row(10, { background: "#2d0f0f", color: PALETTE.red, border: `1px solid ${PALETTE.red}`, borderRadius: 10, padding: "10px 14px", fontSize: 13 })}
    >
      <span style={{ flex: 1, whiteSpace: "pre-wrap" }}>
        <b>{t("error_label")}:</b> {error}
      </span>
      <button aria-label="✕" onClick={() => store.set({ error: null })} style={{ background: "none", border: "none", color: PALETTE.red, cursor: "pointer" }}>
        ✕
      </button>
    </div>
  );
}

export function CountdownBanner() {
  const { t } = useT();
  const ctx = usePage();
  const { countdown } = usePageState().reboot;
  if (countdown === null) return null;
  const going = countdown > 0;
  const color = going ? PALETTE.red : PALETTE.green;
  return (
    <div
      role="status"
      style={row(12, {
        justifyContent: "center",
        background: going ? "#3a1a0a" : "#1a2e10",
        color: going ? "#fca5a5" : PALETTE.green,
        borderBottom: `1px solid ${color}`,
        borderTop: `1px solid ${color}`,
        padding: "8px 16px",
        fontSize: 13,
      })}
    >
      {going ? (
        <>
          <span>🔄 Windows se reiniciará en {countdown}s para terminar de aplicar los cambios — guarda tu trabajo</span>
          <button className="btn-secondary" data-focus-fallback onClick={() => cancel_reboot(ctx)}>
            {t("reboot_countdown_cancel")}
          </button>
        </>
      ) : (
        <span tabIndex={-1} data-focus-fallback>
          {t("reboot_countdown_restarting")}
        </span>
      )}
    </div>
  );
}
