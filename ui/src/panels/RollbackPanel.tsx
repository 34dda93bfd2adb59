import { PALETTE } from "../constants";
import { useT } from "../lang";
import type { RollbackInfo } from "../types";
import { Card, MONO, muted, row } from "../ui";

interface Props {
  rollbacks: RollbackInfo[];
  restoring: boolean;
  onRestore: (filename: string) => void;
  onClose: () => void;
}

export function RollbackPanel({ rollbacks, restoring, onRestore, onClose }: Props) {
  const { t } = useT();
  return (
    <Card>
      <div style={row(8, { justifyContent: "space-between", marginBottom: 10 })}>
        <span style={{ fontWeight: 700 }}>{t("rollbacks_title")}</span>
        <button className="btn-secondary" onClick={onClose}>
          {t("close_button")}
        </button>
      </div>
      {rollbacks.map((r) => (
        <div key={r.filename} style={row(8, { justifyContent: "space-between", padding: "6px 0", borderTop: `1px solid ${PALETTE.border}` })}>
          <div>
            <div style={{ fontSize: 13 }}>{r.date_human}</div>
            <div style={muted(11, { fontFamily: MONO })}>{r.filename}</div>
          </div>
          <button className="btn-secondary" style={{ color: PALETTE.orange }} disabled={restoring} onClick={() => onRestore(r.filename)}>
            {restoring ? t("rollbacks_restoring") : t("rollbacks_restore")}
          </button>
        </div>
      ))}
    </Card>
  );
}
