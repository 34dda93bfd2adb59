import type { AnalysisReply } from "./types";

/**
 * Reads the model's analysis. Models often wrap the JSON in prose or a code
 * fence, so when the whole text is not JSON the outermost braces are tried.
 * Throws an Error naming the first 200 characters of the text.
 */
export function parse_analysis_reply(text: string): AnalysisReply {
  try {
    return JSON.parse(text) as AnalysisReply;
  } catch {
    const first = text.indexOf("{");
    const last = text.lastIndexOf("}");
    if (first >= 0 && last > first) {
      try {
        return JSON.parse(text.slice(first, last + 1)) as AnalysisReply;
      } catch {
        // Falls through to the common failure below.
      }
    }
    // Characters, not UTF-16 units: an emoji at the cut stays whole.
    throw new Error("No se pudo parsear: " + Array.from(text).slice(0, 200).join(""));
  }
}

const SESSION_DATE = new Intl.DateTimeFormat("es", {
  month: "short",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

/** A session's ISO 8601 time as a short Spanish date; unreadable text is shown as it is. */
export function format_session_date(iso: string): string {
  try {
    // Intl throws on an invalid date, where toLocaleString would print "Invalid Date".
    return SESSION_DATE.format(new Date(iso));
  } catch {
    return iso;
  }
}
