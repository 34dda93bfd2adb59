import { PALETTE, PROFILES } from "../constants";
import { useT } from "../lang";
import { muted } from "../ui";

export function ProfilePicker({ profile, onChoose }: { profile: string; onChoose: (id: string) => void }) {
  const { t } = useT();
  const chosen = PROFILES.find((p) => p.id === profile);
  return (
    <div>
      <div style={muted(11, { textTransform: "uppercase", marginBottom: 6 })}>{t("idle_profile_label")}</div>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(5, 1fr)", gap: 6 }}>
        {PROFILES.map((p) => {
          const on = p.id === profile;
          return (
            <button
              key={p.id}
              title={t(p.hint_key)}
              aria-pressed={on}
              onClick={() => onChoose(p.id)}
              style={{
                background: on ? PALETTE.orange + "18" : "transparent",
                border: `1px solid ${on ? PALETTE.orange : PALETTE.border}`,
                borderRadius: 8,
                padding: "6px 2px",
                cursor: "pointer",
                color: on ? PALETTE.orange : PALETTE.muted,
                fontWeight: on ? 700 : 400,
              }}
            >
              <div style={{ fontSize: 16 }}>{p.icon}</div>
              <div style={{ fontSize: 9 }}>{t(p.label_key)}</div>
            </button>
          );
        })}
      </div>
      <div style={muted(11, { marginTop: 6, minHeight: 14 })}>{chosen ? t(chosen.hint_key) : ""}</div>
    </div>
  );
}
