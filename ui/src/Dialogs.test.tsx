// @vitest-environment jsdom
// The two dialogs by keyboard: focus in and back, Tab kept inside, Escape.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { Update } from "./bridge";
import { ShareDialog, UpdateDialog } from "./Dialogs";
import { LangProvider } from "./lang";
import { PageContext } from "./page_context";
import type { PagePatch } from "./state";
import { fake_native, flow_context } from "./testing";

const UPDATE: Update = { version: "1.0.9", body: "Arreglos varios", date: null, download_and_install: () => new Promise(() => {}) };

/** The page under the dialogs: the button that opens them and one more control that Tab must never reach. */
function page() {
  const { ctx, store } = flow_context(fake_native());
  render(
    <PageContext.Provider value={ctx}>
      <LangProvider>
        <button>opener</button>
        <button>under the backdrop</button>
        <UpdateDialog />
        <ShareDialog />
      </LangProvider>
    </PageContext.Provider>,
  );
  const opener = screen.getByRole("button", { name: "opener" });
  /** Opens a dialog the way a click on the opener would: with the opener focused. */
  const open = (patch: PagePatch) => {
    opener.focus();
    act(() => store.set(patch));
  };
  return { store, opener, open };
}

const active = () => document.activeElement as HTMLElement;
const press = (key: string, shiftKey = false) => act(() => void fireEvent.keyDown(active(), { key, shiftKey }));
const buttons_of = (dialog: HTMLElement) => Array.from(dialog.querySelectorAll("button"));

const share = () => ({ canvas: document.createElement("canvas"), url: "data:image/png;base64,", before: 43, after: 78, windows: true });

// Each dialog, how it is opened, its accessible name and its controls in order.
const DIALOGS: { what: string; patch: () => PagePatch; name: string; controls: string[] }[] = [
  { what: "update", patch: () => ({ update: { available: UPDATE, open: true } }), name: "Zuv 1.0.9", controls: ["⬇ Descargar e instalar", "Más tarde"] },
  { what: "share", patch: () => ({ share: share() }), name: "Comparte tu score", controls: ["✕", "⬇ Descargar imagen", "📋 Copiar texto"] },
];

beforeEach(() => localStorage.setItem("zuv_lang", "es"));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe.each(DIALOGS)("the $what dialog", ({ patch, name, controls }) => {
  test("is modal and named by its title; focus moves in to its first control", () => {
    const { open } = page();
    open(patch());
    const dialog = screen.getByRole("dialog", { name });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(buttons_of(dialog).map((b) => b.textContent)).toEqual(controls);
    expect(active()).toBe(buttons_of(dialog)[0]);
  });

  test("Tab and Shift+Tab go round its controls and never reach the page", () => {
    const { open } = page();
    open(patch());
    const dialog = screen.getByRole("dialog", { name });
    const seen: string[] = [];
    for (let i = 0; i <= controls.length; i++) {
      seen.push(active().textContent ?? "");
      press("Tab");
    }
    // Forward once round and back to the first.
    expect(seen).toEqual([...controls, controls[0]]);
    press("Tab", true);
    expect(active().textContent).toBe(controls[0]);
    press("Tab", true);
    expect(active().textContent).toBe(controls[controls.length - 1]);
    expect(dialog.contains(active())).toBe(true);
  });

  test("Escape closes it and the focus goes back to the opener", () => {
    const { open, opener } = page();
    open(patch());
    press("Tab");
    press("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(active()).toBe(opener);
  });
});

describe("the update dialog while installing", () => {
  test("Escape leaves it open and the focus stays inside once its buttons are gone", () => {
    const { store, open } = page();
    open({ update: { available: UPDATE, open: true } });
    act(() => store.set({ update: { status: "downloading" } }));
    const dialog = screen.getByRole("dialog", { name: "Zuv 1.0.9" });
    expect(buttons_of(dialog)).toEqual([]);
    expect(dialog.contains(active())).toBe(true);
    press("Escape");
    press("Tab");
    expect(screen.getByRole("dialog", { name: "Zuv 1.0.9" })).toBe(dialog);
    expect(dialog.contains(active())).toBe(true);
    expect(store.get().update.open).toBe(true);
  });
});
