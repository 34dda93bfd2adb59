import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { CountdownBanner, ErrorBanner } from "./Banners";
import { start_bridge } from "./bridge";
import { PALETTE } from "./constants";
import { ShareDialog, UpdateDialog } from "./Dialogs";
import { countdown_tick, start_up } from "./flows";
import { keep_focus } from "./focus";
import { Footer, Header } from "./Header";
import { useT } from "./lang";
import { PageContext } from "./page_context";
import { IdleScreen } from "./screens/IdleScreen";
import { ProcessScreen } from "./screens/ProcessScreen";
import { ResultsScreen } from "./screens/ResultsScreen";
import { create_store, initial_state, page_storage, PROFILE_KEY, type FlowContext, type Storage } from "./state";
import { PAGE_STYLE } from "./styles";
import { col } from "./ui";

export interface AppProps {
  /** The way to the native side; the page's own bridge unless a test hands in a fake. */
  bridge?: FlowContext["bridge"];
  storage?: Storage;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The page: owns every piece of state of a visit and starts the flows. */
export function App({ bridge, storage = page_storage }: AppProps) {
  const { t } = useT();
  const t_now = useRef(t);
  t_now.current = t;
  const [ctx] = useState<FlowContext>(() => ({
    store: create_store(initial_state(storage.get(PROFILE_KEY) ?? "balanced")),
    bridge: bridge ?? start_bridge(),
    storage,
    sleep,
    now: () => new Date(),
    alert: (text) => window.alert(text),
    t: (key) => t_now.current(key),
  }));
  const s = useSyncExternalStore(ctx.store.subscribe, ctx.store.get);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => keep_focus(root.current!), []);

  // Once per page, also under strict mode's second mount.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void start_up(ctx);
  }, [ctx]);

  // Whole seconds since the run started, while it runs; the last value stays shown.
  const scanning = s.phase === "scanning";
  useEffect(() => {
    if (!scanning) return;
    const since = Date.now();
    ctx.store.set({ run: { elapsed: 0 } });
    const timer = setInterval(() => ctx.store.set({ run: { elapsed: Math.round((Date.now() - since) / 1000) } }), 1000);
    return () => clearInterval(timer);
  }, [scanning, ctx]);

  const { countdown } = s.reboot;
  const counting = countdown !== null && countdown > 0;
  useEffect(() => {
    if (!counting) return;
    const timer = setInterval(() => countdown_tick(ctx), 1000);
    return () => clearInterval(timer);
  }, [counting, ctx]);

  const process = s.phase === "scanning" || s.phase === "applying" || s.phase === "done";
  return (
    <PageContext.Provider value={ctx}>
      <style>{PAGE_STYLE}</style>
      <div
        ref={root}
        style={col(0, {
          minHeight: "100vh",
          // The process layout fills the window and its columns scroll inside it, so the
          // countdown and the done screen's buttons never leave the window.
          height: process ? "100vh" : undefined,
          background: PALETTE.bg,
          color: PALETTE.text,
          fontFamily: "'Inter', system-ui, sans-serif",
        })}
      >
        <Header />
        <CountdownBanner />
        {process ? (
          <ProcessScreen banner={<ErrorBanner />} />
        ) : (
          <main style={col(14, { flex: 1, width: "100%", maxWidth: 820, margin: "0 auto", padding: "24px 20px 60px" })}>
            <ErrorBanner />
            {s.phase === "init" ? (
              <div style={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center", fontSize: 28, color: PALETTE.muted }}>⚙</div>
            ) : s.phase === "idle" ? (
              <IdleScreen />
            ) : (
              <ResultsScreen />
            )}
          </main>
        )}
        <Footer />
        {/* Inside the root, so they take its colours and fonts; fixed over everything. */}
        <UpdateDialog />
        <ShareDialog />
      </div>
    </PageContext.Provider>
  );
}
