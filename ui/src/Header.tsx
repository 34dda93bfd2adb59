import { LOGO_PATH, PALETTE } from "./constants";
import { load_startup } from "./flows";
import { useT, type Lang } from "./lang";
import { usePage, usePageState } from "./page_context";
import { row } from "./ui";

const LANGS: readonly Lang[] = ["es", "en"];

function LangSwitch() {
  const { lang, setLang } = useT();
  return (
    <div style={row(4)}>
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

const nav = { padding: "5px 10px", fontSize: 12 };

export function Header() {
  const { t } = useT();
  const ctx = usePage();
  const s = usePageState();
  const { store } = ctx;
  return (
    <header
      style={row(10, {
        position: "sticky",
        top: 0,
        zIndex: 100,
        background: PALETTE.bg + "ee",
        backdropFilter: "blur(8px)",
        borderBottom: `1px solid ${PALETTE.border}`,
        justifyContent: "space-between",
        padding: "10px 20px",
      })}
    >
      <div style={row(10)}>
        <img src={LOGO_PATH} alt="Brovalink" width={28} height={28} style={{ borderRadius: 4 }} />
        <div>
          <div style={{ fontSize: 15, fontWeight: 700 }}>Zuv</div>
          <div style={{ fontSize: 10, color: PALETTE.muted, textTransform: "uppercase" }}>{t("header_tagline")}</div>
        </div>
      </div>
      <div style={row(8, { flexWrap: "wrap", justifyContent: "flex-end" })}>
        <LangSwitch />
        {s.update.available && (
          <button
            className="btn-secondary"
            style={{ ...nav, color: PALETTE.green, borderColor: PALETTE.green + "55" }}
            onClick={() => store.set({ update: { open: true } })}
          >
            ↑ v{s.update.available.version} {t("header_update_available")}
          </button>
        )}
        {s.phase === "idle" && (
          <>
            {s.rollbacks.list.length > 0 && (
              <button className="btn-secondary" style={nav} onClick={() => store.set({ rollbacks: { open: !s.rollbacks.open } })}>
                ↩ Rollbacks ({s.rollbacks.list.length})
              </button>
            )}
            <button
              className="btn-secondary"
              style={nav}
              onClick={() => {
                store.set({ startup: { open: !s.startup.open } });
                if (!s.startup.open) void load_startup(ctx);
              }}
            >
              {t("nav_startup_items")}
            </button>
            <button className="btn-secondary" style={nav} onClick={() => store.set({ zuvguard: { open: !s.zuvguard.open } })}>
              {t("nav_zuvguard")}
            </button>
          </>
        )}
        <span style={{ fontSize: 10, color: PALETTE.muted, border: `1px solid ${PALETTE.border}`, borderRadius: 6, padding: "2px 6px" }}>v2.0</span>
      </div>
    </header>
  );
}

export function Footer() {
  const { t } = useT();
  return (
    <footer style={{ fontSize: 11, color: PALETTE.muted, textAlign: "center", padding: "12px 0" }}>
      Brovalink · Zuv v1.0 · <span style={{ color: PALETTE.orange }}>{t("header_tagline")}</span>
    </footer>
  );
}
