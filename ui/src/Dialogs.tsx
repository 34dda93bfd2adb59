import { useEffect, useId, useRef, type ReactNode } from "react";
import { PALETTE } from "./constants";
import { install_update, share_lines } from "./flows";
import { useT } from "./lang";
import { usePage, usePageState } from "./page_context";
import { download_data_url } from "./score_card";
import { Bar, col, muted, row } from "./ui";

const FOCUSABLE = "button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

const focusables = (el: HTMLElement) => Array.from(el.querySelectorAll<HTMLElement>(FOCUSABLE));

// The dialogs open, newest last; only the newest answers the keyboard.
const open_dialogs: HTMLElement[] = [];

/**
 * A modal card over a backdrop. It takes the focus when it opens and gives it
 * back to whatever had it (the button that opened it) when it closes; Tab and
 * Shift+Tab go round its own controls only, so nothing under the backdrop can
 * be reached. Escape calls `onClose`; without one (an update being installed)
 * the dialog cannot be closed.
 */
function Dialog({
  backdrop,
  z,
  width,
  border,
  labelledBy,
  onClose,
  children,
}: {
  backdrop: string;
  z: number;
  width: number;
  border: string;
  labelledBy: string;
  onClose?: () => void;
  children: ReactNode;
}) {
  const card = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const el = card.current!;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    open_dialogs.push(el);
    (focusables(el)[0] ?? el).focus();
    const on_key = (e: KeyboardEvent) => {
      if (open_dialogs[open_dialogs.length - 1] !== el) return;
      if (e.key === "Escape") {
        if (close.current) {
          e.preventDefault();
          close.current();
        }
        return;
      }
      if (e.key !== "Tab") return;
      e.preventDefault();
      const items = focusables(el);
      if (items.length === 0) {
        el.focus();
        return;
      }
      const i = items.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i + 1) % items.length;
      items[next]!.focus();
    };
    document.addEventListener("keydown", on_key, true);
    return () => {
      document.removeEventListener("keydown", on_key, true);
      open_dialogs.splice(open_dialogs.indexOf(el), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  // A control that goes away while the dialog stays (the update's buttons once
  // the download starts) would drop the focus onto the page underneath.
  useEffect(() => {
    const el = card.current;
    if (el && !el.contains(document.activeElement)) el.focus();
  });

  return (
    <div style={{ position: "fixed", inset: 0, background: backdrop, zIndex: z, display: "flex", alignItems: "center", justifyContent: "center", padding: 20 }}>
      <div
        ref={card}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        className="card"
        style={col(12, { width: "100%", maxWidth: width, border: `1px solid ${border}`, padding: 22, outline: "none" })}
      >
        {children}
      </div>
    </div>
  );
}

/** "3.5 / 10.0 MB": bytes in MiB with one decimal. */
export const mb_progress = (downloaded: number, total: number) => `${(downloaded / 1048576).toFixed(1)} / ${(total / 1048576).toFixed(1)} MB`;

export function UpdateDialog() {
  const { t } = useT();
  const ctx = usePage();
  const s = usePageState();
  const title = useId();
  const { available: update, open, status, downloaded, total } = s.update;
  if (!open || update === null) return null;
  const later = () => ctx.store.set({ update: { open: false } });
  return (
    <Dialog backdrop="#00000099" z={999} width={420} border={PALETTE.green} labelledBy={title} onClose={status === "idle" ? later : undefined}>
      <div style={{ fontSize: 32, textAlign: "center" }}>🚀</div>
      <div id={title} style={{ fontSize: 17, fontWeight: 700, textAlign: "center" }}>
        Zuv {update.version}
      </div>
      {update.body && <div style={muted(12, { textAlign: "left", maxHeight: 140, overflow: "auto", whiteSpace: "pre-wrap" })}>{update.body}</div>}
      {status === "idle" && (
        <div style={row(8, { justifyContent: "center" })}>
          <button className="btn-primary" onClick={() => install_update(ctx)}>
            {t("update_download_install")}
          </button>
          <button className="btn-secondary" onClick={later}>
            {t("later_button")}
          </button>
        </div>
      )}
      {status === "downloading" && (
        <div style={col(6)}>
          <Bar percent={total > 0 ? Math.round((downloaded / total) * 100) : 0} color={PALETTE.green} height={6} />
          <div style={muted(12, { textAlign: "center" })} data-testid="update-progress">
            {total > 0 ? mb_progress(downloaded, total) : t("update_downloading")}
          </div>
        </div>
      )}
      {status === "done" && <div style={{ textAlign: "center", color: PALETTE.green }}>{t("update_installed_restarting")}</div>}
    </Dialog>
  );
}

export function ShareDialog() {
  const { t } = useT();
  const { store } = usePage();
  const { share } = usePageState();
  const holder = useRef<HTMLDivElement>(null);
  const title = useId();
  useEffect(() => {
    const el = holder.current;
    if (!el || !share) return;
    // The card is shown as the canvas it was drawn on: the page may not load data: images.
    share.canvas.style.width = "100%";
    share.canvas.style.display = "block";
    share.canvas.style.borderRadius = "8px";
    el.replaceChildren(share.canvas);
  }, [share]);
  if (share === null) return null;
  const lines = share_lines(share.before, share.after, share.windows);
  const close = () => store.set({ share: null });
  return (
    <Dialog backdrop="#000000cc" z={1000} width={680} border={PALETTE.orange} labelledBy={title} onClose={close}>
      <div style={row(8, { justifyContent: "space-between" })}>
        <span id={title} style={{ fontWeight: 700 }}>
          {t("share_modal_title")}
        </span>
        <button aria-label="✕" onClick={close} style={{ background: "none", border: "none", color: PALETTE.muted, fontSize: 16, cursor: "pointer" }}>
          ✕
        </button>
      </div>
      <div ref={holder} data-testid="share-card" />
      <div style={{ background: PALETTE.bg, border: `1px solid ${PALETTE.border}`, borderRadius: 8, padding: 12, fontSize: 13 }} data-testid="share-text">
        <div>{lines[0]}</div>
        <div style={{ color: PALETTE.muted }}>{lines[1]}</div>
      </div>
      <div style={row(8)}>
        <button className="btn-primary" onClick={() => download_data_url(share.url, "zuv-score.png")}>
          {t("share_download_image")}
        </button>
        <button className="btn-secondary" onClick={() => void navigator.clipboard?.writeText(lines.join(" ")).catch(() => {})}>
          {t("share_copy_text")}
        </button>
      </div>
    </Dialog>
  );
}
