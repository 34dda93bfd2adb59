import { createContext, useContext, useSyncExternalStore } from "react";
import type { FlowContext, PageState } from "./state";

/** The flows' context, handed to every panel and screen by App. */
export const PageContext = createContext<FlowContext | null>(null);

export function usePage(): FlowContext {
  const ctx = useContext(PageContext);
  if (ctx === null) throw new Error("usePage() outside App");
  return ctx;
}

/** The page state, re-rendering on every change. */
export function usePageState(): PageState {
  const { store } = usePage();
  return useSyncExternalStore(store.subscribe, store.get);
}
