import { LOGO_PATH, PALETTE } from "./constants";
import { useT, type Lang } from "./lang";

const LANGS: readonly Lang[] = ["es", "en"];

function LangSwitch() {
  const { lang, setLang } = useT();
  return (
    <div style={{ display: "flex", gap: 4 }}>
      {LANGS.map((code) => (
        <button
          key={code}
          type="button"
          onClick={() => setLang(code)}
          aria-pressed={lang === code}
          style={{
            background: lang === code ? PALETTE.orange + "18" : "transparent",
            color: lang === code ? PALETTE.orange : PALETTE.muted,
            border: `1px solid ${lang === code ? PALETTE.orange + "55" : PALETTE.border}`,
            borderRadius: 6,
            padding: "3px 8px",
            fontSize: 11,
            fontWeight: 700,
            cursor: "pointer",
          }}
        >
          {code.toUpperCase()}
        </button>
      ))}
    </div>
  );
}

export function App() {
  const { t } = useT();
  return (
    <div style={{ minHeight: "100vh", display: "flex", flexDirection: "column", background: PALETTE.bg, color: PALETTE.text }}>
      <header
        style={{
          position: "sticky",
          top: 0,
          zIndex: 100,
          background: PALETTE.bg + "ee",
          backdropFilter: "blur(8px)",
          borderBottom: `1px solid ${PALETTE.border}`,
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          padding: "10px 20px",
        }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <img src={LOGO_PATH} alt="Brovalink" width={28} height={28} style={{ borderRadius: 4 }} />
          <div>
            <div style={{ fontSize: 15, fontWeight: 700 }}>Zuv</div>
            <div style={{ fontSize: 10, color: PALETTE.muted, textTransform: "uppercase" }}>{t("header_tagline")}</div>
          </div>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <LangSwitch />
          <span
            style={{
              fontSize: 10,
              color: PALETTE.muted,
              border: `1px solid ${PALETTE.border}`,
              borderRadius: 6,
              padding: "2px 6px",
            }}
          >
            v2.0
          </span>
        </div>
      </header>
      <main style={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center" }}>
        <span style={{ fontSize: 28, color: PALETTE.muted }}>⚙</span>
      </main>
      <footer style={{ fontSize: 11, color: PALETTE.muted, textAlign: "center", padding: "12px 0" }}>
        Brovalink · Zuv v1.0 · <span style={{ color: PALETTE.orange }}>{t("header_tagline")}</span>
      </footer>
    </div>
  );
}
