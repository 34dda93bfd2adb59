import { useEffect, useState } from "react";
import { PALETTE } from "../constants";
import { useT } from "../lang";
import { usePage } from "../page_context";
import { Note, row } from "../ui";

/** Asks once per visit of the idle screen, and only while the choice is still open. */
export function CorvelConsentBanner() {
  const { t } = useT();
  const { bridge } = usePage();
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    bridge.invoke("get_corvel_opt_in").then((v) => setShown(v === null), () => {});
  }, [bridge]);
  if (!shown) return null;
  const answer = async (value: boolean) => {
    setBusy(true);
    try {
      await bridge.invoke("set_corvel_opt_in", { value });
      setShown(false);
    } catch {
      // The banner stays; the user can answer again.
    }
    setBusy(false);
  };
  return (
    <Note color={PALETTE.orange}>
      <div style={{ fontWeight: 700, marginBottom: 4 }}>{t("corvel_consent_banner_title")}</div>
      <div style={{ color: PALETTE.muted, fontSize: 12, marginBottom: 10 }}>{t("corvel_consent_banner_body")}</div>
      <div style={row(8)}>
        <button className="btn-secondary" style={{ color: PALETTE.green, borderColor: PALETTE.green + "55" }} disabled={busy} onClick={() => answer(true)}>
          {t("corvel_consent_banner_accept_button")}
        </button>
        <button className="btn-secondary" disabled={busy} onClick={() => answer(false)}>
          {t("corvel_consent_banner_decline_button")}
        </button>
      </div>
    </Note>
  );
}
