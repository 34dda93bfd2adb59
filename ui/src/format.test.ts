import { describe, expect, test } from "vitest";
import { format_session_date, parse_analysis_reply } from "./format";

describe("parse_analysis_reply", () => {
  const body = '{"analisis":"Plan equilibrado","score_actual":61,"optimizaciones":[{"id":"a","riesgo":"bajo"}]}';
  const parsed = { analisis: "Plan equilibrado", score_actual: 61, optimizaciones: [{ id: "a", riesgo: "bajo" }] };

  test.each([
    ["plain JSON", body],
    ["prose around it", `Aquí tienes el análisis:\n${body}\nEspero que sirva.`],
    ["a code fence around it", "```json\n" + body + "\n```"],
    ["prose with its own braces inside the outermost pair", `Nota: ${body} fin`],
  ])("reads %s", (_name, text) => {
    expect(parse_analysis_reply(text)).toEqual(parsed);
  });

  test("without braces it fails naming the first 200 characters", () => {
    const text = "El servicio respondió sin datos. ".repeat(10);
    expect(() => parse_analysis_reply(text)).toThrowError(new Error("No se pudo parsear: " + text.slice(0, 200)));
  });

  test.each([
    ["braces that do not hold JSON", "mira {esto no es json} ok"],
    ["a closing brace before the opening one", "} y luego {"],
  ])("fails on %s", (_name, text) => {
    expect(() => parse_analysis_reply(text)).toThrowError(new Error("No se pudo parsear: " + text));
  });

  test("the cut counts characters, so an emoji at the edge stays whole", () => {
    const text = "x".repeat(199) + "🚀" + "tail";
    expect(() => parse_analysis_reply(text)).toThrowError(new Error("No se pudo parsear: " + "x".repeat(199) + "🚀"));
  });
});

describe("format_session_date", () => {
  test("an ISO time becomes a short Spanish date with hour and minute", () => {
    const shown = format_session_date("2026-12-14T09:05:07.000Z");
    expect(shown).toMatch(/^14 dic/);
    expect(shown).toMatch(/09:05$/);
  });

  test("text that is no date comes back unchanged", () => {
    expect(format_session_date("ayer por la tarde")).toBe("ayer por la tarde");
  });
});
