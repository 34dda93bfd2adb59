// Keeps keyboard focus on the page when the control that had it goes away.
//
// Many controls vanish under the user's finger: a screen changes, a banner
// hides, a tick box moves to the other list, a button is disabled while its
// command runs. The browser then drops focus to <body>, and the next Tab
// starts again at the top with nothing said about what happened. Rather than
// each flow knowing the page's layout, the page marks its elements:
//
//   data-focus-key="K"     the same control wherever it is drawn (a tick box
//                          that moves between lists keeps its key)
//   data-focus-fallback    where focus goes when its control is gone for good:
//                          the first such element in the page wins (a control
//                          that took the old one's place, or a screen's
//                          heading, focusable by tabIndex=-1)
//
// A control that is only disabled is waited for: it gets focus back when it is
// enabled again, unless the user has moved on.

const disabled = (el: Element) => (el as HTMLButtonElement).disabled === true;

function focusable(el: Element | null): el is HTMLElement {
  return el instanceof HTMLElement && el.isConnected && !disabled(el);
}

/** Watches `root` until the answered function is called. */
export function keep_focus(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  // The element that had focus last, and whether it lost focus by being disabled.
  let last: HTMLElement | null = null;
  let waiting = false;

  const on_focus = (e: FocusEvent) => {
    if (e.target instanceof HTMLElement && root.contains(e.target)) {
      last = e.target;
      waiting = false;
    }
  };

  const check = () => {
    const el = last;
    if (el === null) return;
    const active = doc.activeElement;
    // Focus went somewhere of its own accord (a dialog, the user's click): leave it.
    if (active !== null && active !== doc.body && active !== el) return;
    if (el.isConnected) {
      if (disabled(el)) waiting = true;
      else if (waiting) {
        waiting = false;
        if (active !== el) el.focus();
      }
      return;
    }
    waiting = false;
    const key = el.dataset.focusKey;
    const twin = key === undefined ? undefined : [...root.querySelectorAll<HTMLElement>("[data-focus-key]")].find((e) => e.dataset.focusKey === key);
    if (twin !== undefined) {
      last = twin;
      if (focusable(twin)) twin.focus();
      else waiting = true;
      return;
    }
    const fallback = root.querySelector("[data-focus-fallback]");
    // None yet: the next change of the page may bring one.
    if (focusable(fallback)) fallback.focus();
  };

  // Focus sent to nothing by the user (a click on a blank part of the page)
  // is the user's choice; focus taken by a disabled control is not.
  const on_blur = (e: FocusEvent) => {
    const el = last;
    if (el === null || e.target !== el || e.relatedTarget !== null) return;
    // After the page's own changes of this turn have been looked at: a control
    // taken away also loses focus, and that is no choice of the user's.
    queueMicrotask(() => {
      if (last === el && el.isConnected && !disabled(el) && doc.activeElement !== el) last = null;
    });
  };

  doc.addEventListener("focusin", on_focus);
  doc.addEventListener("focusout", on_blur);
  const observer = new MutationObserver(check);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    observer.disconnect();
    doc.removeEventListener("focusin", on_focus);
    doc.removeEventListener("focusout", on_blur);
  };
}
