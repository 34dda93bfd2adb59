// @vitest-environment jsdom
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { App } from "./App";
import { PROFILES } from "./constants";
import { LangProvider } from "./lang";
import { mount } from "./testing";
import { text_table } from "./text_table";

// Every text the page shows: text nodes and the attributes people read.
function visible_texts(root: Element): string[] {
  const out: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
    const s = n.textContent?.trim();
    if (s) out.push(s);
  }
  for (const el of root.querySelectorAll("[title],[alt],[aria-label],[placeholder]")) {
    for (const attr of ["title", "alt", "aria-label", "placeholder"]) {
      const v = el.getAttribute(attr);
      if (v) out.push(v);
    }
  }
  return out;
}

const looks_like_key = (s: string) => text_table.has(s) || /^[a-z][a-z0-9]*(_[a-z0-9]+)+$/.test(s);

describe("App", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  test.each([
    ["es", "Optimizador de PC con IA"],
    ["en", "AI PC optimizer"],
  ])("in %s it shows its texts, none of them a bare key", (lang, tagline) => {
    localStorage.setItem("zuv_lang", lang);
    const page = mount(<LangProvider><App /></LangProvider>);
    const texts = visible_texts(page.container);
    expect(texts).toContain(tagline);
    expect(texts).toEqual(expect.arrayContaining(["Zuv", "ES", "EN", "v2.0", "⚙"]));
    expect(texts.filter(looks_like_key)).toEqual([]);
    page.unmount();
  });

  test("the EN and ES buttons switch every text and remember the choice", () => {
    localStorage.setItem("zuv_lang", "es");
    const page = mount(<LangProvider><App /></LangProvider>);
    const button = (label: string) => [...page.container.querySelectorAll("button")].find((b) => b.textContent === label)!;

    act(() => button("EN").click());
    expect(page.container.textContent).toContain("AI PC optimizer");
    expect(page.container.textContent).not.toContain("Optimizador de PC con IA");
    expect(button("EN").getAttribute("aria-pressed")).toBe("true");
    expect(localStorage.getItem("zuv_lang")).toBe("en");

    act(() => button("ES").click());
    expect(page.container.textContent).toContain("Optimizador de PC con IA");
    expect(localStorage.getItem("zuv_lang")).toBe("es");
    page.unmount();
  });
});

describe("text keys used by the page", () => {
  const src = join(import.meta.dirname);
  const sources = readdirSync(src, { recursive: true, encoding: "utf8" })
    .filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && !f.startsWith("testing"))
    .map((f) => readFileSync(join(src, f), "utf8"));

  test("every literal key passed to t() is in the table", () => {
    const used = sources.flatMap((code) => [...code.matchAll(/\bt\(\s*["'`]([^"'`]+)["'`]\s*\)/g)].map((m) => m[1]!));
    expect(used.length).toBeGreaterThan(0);
    expect(used.filter((key) => !text_table.has(key))).toEqual([]);
  });

  // Keys also travel in tables (step lists, status maps) and reach t() as variables.
  test("every string literal shaped like a text key is in the table", () => {
    const groups =
      "header|nav|process|done|disk_maintenance|applying_panel|idle|lost_opts|rollbacks|startup|results|benchmarks|update|share|quillon_report|profile|steps_panel|analysis_progress|live|zuv_guard_panel|corvel_consent_banner";
    const literal = new RegExp(`["'\`]((?:${groups})_[a-z0-9_]+)["'\`]`, "g");
    const used = sources.flatMap((code) => [...code.matchAll(literal)].map((m) => m[1]!));
    expect(used.length).toBeGreaterThan(100);
    expect(used.filter((key) => !text_table.has(key))).toEqual([]);
  });

  test("every profile names a label and a hint key of the table", () => {
    const keys = PROFILES.flatMap((p) => [p.label_key, p.hint_key]);
    expect(keys.filter((key) => !text_table.has(key))).toEqual([]);
    // The Spanish label and hint a profile carries are its keys' Spanish texts.
    for (const p of PROFILES) {
      expect([text_table.get(p.label_key)!.es, text_table.get(p.hint_key)!.es]).toEqual([p.label, p.hint]);
    }
  });
});
