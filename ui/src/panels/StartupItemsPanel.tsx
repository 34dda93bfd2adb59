import { PALETTE } from "../constants";
import { plural } from "../flows";
import type { StartupStatus } from "../state";
import { useT } from "../lang";
import type { StartupItem } from "../types";
import { Card, MONO, muted, row } from "../ui";

interface Props {
  items: StartupItem[];
  selection: string[];
  status: StartupStatus;
  /** The last load failed: the error banner speaks, the panel lists nothing. */
  failed: boolean;
  message: string | null;
  onToggle: (id: string) => void;
  onDisable: () => void;
  onReactivate: (id: string) => void;
  onClose: () => void;
}

const ICONS: Record<string, string> = { Orphan: "🧹", Safe: "🟢" };

export function StartupItemsPanel(p: Props) {
  const { t } = useT();
  const n = p.selection.length;
  const loading = p.status === "loading" || p.status === "reloading";
  const switching = p.status === "switching" || p.status === "reloading";
  return (
    <Card>
      <div style={row(8, { justifyContent: "space-between", marginBottom: 10 })}>
        <span style={{ fontWeight: 700 }}>{t("nav_startup_items")}</span>
        <button className="btn-secondary" onClick={p.onClose}>
          {t("close_button")}
        </button>
      </div>
      {loading ? (
        <div style={muted(12)}>{t("startup_loading")}</div>
      ) : p.failed ? null : p.items.length === 0 ? (
        <div style={muted(12)}>{t("startup_empty")}</div>
      ) : (
        <>
          <div style={muted(12, { marginBottom: 8 })}>{t("startup_help_text")}</div>
          {p.items
            .filter((i) => i.trust !== "NeverTouch")
            .map((i) => (
              <div key={i.id} style={row(10, { padding: "6px 0", borderTop: `1px solid ${PALETTE.border}` })}>
                {i.enabled ? (
                  <input type="checkbox" aria-label={i.name} checked={p.selection.includes(i.id)} onChange={() => p.onToggle(i.id)} style={{ width: 16 }} />
                ) : (
                  <span style={{ width: 16 }} />
                )}
                <span>{ICONS[i.trust] ?? "🟡"}</span>
                <div style={{ flex: 1, minWidth: 0 }}>
                  <div style={{ fontSize: 13 }}>{i.name}</div>
                  <div style={muted(11, { fontFamily: MONO, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" })}>
                    {i.trust === "Orphan" ? t("startup_orphan_location") : i.location}
                  </div>
                </div>
                {!i.enabled && (
                  <button className="btn-secondary" onClick={() => p.onReactivate(i.id)}>
                    {t("startup_reactivate")}
                  </button>
                )}
              </div>
            ))}
        </>
      )}
      {!p.failed && (
        <div style={row(8, { justifyContent: "space-between", marginTop: 10 })}>
          <span style={muted(12)} data-testid="startup-footer">
            {p.message ?? `${n} seleccionado${plural(n)} para desactivar`}
          </span>
          <button className="btn-secondary" disabled={switching || n === 0} onClick={p.onDisable}>
            {switching ? t("startup_applying") : t("startup_disable_selected")}
          </button>
        </div>
      )}
    </Card>
  );
}
