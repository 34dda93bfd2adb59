import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { page_storage } from "./state";
import { text_table, type TextKey } from "./text_table";

export type Lang = "es" | "en";

export const LANG_STORAGE_KEY = "zuv_lang";

interface LangContextValue {
  lang: Lang;
  setLang: (lang: Lang) => void;
  t: (key: TextKey) => string;
}

const LangContext = createContext<LangContextValue | null>(null);

/** A stored choice wins; otherwise Spanish only for browser tags starting with "es". */
export function initial_lang(stored: string | null, browser_lang: string | undefined): Lang {
  if (stored === "es" || stored === "en") return stored;
  return (browser_lang ?? "").toLowerCase().startsWith("es") ? "es" : "en";
}

export function lookup(lang: Lang, key: TextKey): string {
  // Every key is in the table; a key that reaches here from untyped code answers itself.
  const pair = text_table.get(key);
  if (pair === undefined) return key;
  return pair[lang] ?? pair.es;
}

export function LangProvider({ children }: { children?: ReactNode }) {
  // A refused storage (private mode, policy) reads as empty: the browser language decides then.
  const [lang, setLang] = useState<Lang>(() => initial_lang(page_storage.get(LANG_STORAGE_KEY), window.navigator.language));

  // Storing after the first render too means the browser-derived language is
  // remembered from the very first start.
  useEffect(() => page_storage.set(LANG_STORAGE_KEY, lang), [lang]);

  const t = useCallback((key: TextKey) => lookup(lang, key), [lang]);
  const value = useMemo(() => ({ lang, setLang, t }), [lang, t]);
  return <LangContext.Provider value={value}>{children}</LangContext.Provider>;
}

export function useT(): LangContextValue {
  const value = useContext(LangContext);
  if (value === null) throw new Error("useT() debe usarse dentro de <LangProvider> — ver main");
  return value;
}
