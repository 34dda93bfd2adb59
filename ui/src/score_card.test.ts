// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";
import { card_cpu_name, card_hardware_line, download_data_url } from "./score_card";

describe("card hardware line", () => {
  test.each([
    ["Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel Core i7-8700"],
    ["Intel(r) Xeon(tm) E5-2680 v4 cpu   @ 2.40GHz", "Intel Xeon E5-2680 v4"],
    ["AMD Ryzen 7 7800X3D 8-Core Processor", "AMD Ryzen 7 7800X3D 8-Core Processor"],
    ["  Apple M2  ", "Apple M2"],
    ["AMD Ryzen Threadripper PRO 7995WX 96-Cores Engineering Sample", "AMD Ryzen Threadripper PRO 7995WX 96-Cores"],
  ])("%j is shown as %j", (model, shown) => {
    expect(card_cpu_name(model)).toBe(shown);
  });

  test("joins processor, memory and system with spaced dots", () => {
    expect(card_hardware_line("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 16000, "windows", "Microsoft Windows 11 Pro")).toBe(
      "Intel Core i7-8700  ·  16 GB RAM  ·  windows Microsoft Windows 11 Pro",
    );
  });

  test("memory halves round up and an empty system leaves no trailing space", () => {
    expect(card_hardware_line("", 1024, "", "")).toBe("·  2 GB RAM  ·");
  });
});

// jsdom's Blob has no arrayBuffer(); its FileReader does the same job.
const blob_bytes = (b: Blob) =>
  new Promise<Uint8Array>((resolve) => {
    const r = new FileReader();
    r.onload = () => resolve(new Uint8Array(r.result as ArrayBuffer));
    r.readAsArrayBuffer(b);
  });

describe("download_data_url", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  function capture() {
    const created: Blob[] = [];
    const revoked: string[] = [];
    vi.stubGlobal("URL", Object.assign(globalThis.URL, {
      createObjectURL: vi.fn((b: Blob) => (created.push(b), `blob:zuv/${created.length}`)),
      revokeObjectURL: vi.fn((u: string) => void revoked.push(u)),
    }));
    const clicks: { href: string; download: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download, attached: document.body.contains(this) });
    });
    return { created, revoked, clicks };
  }

  test("saves a data URL under the file name without fetching it, and revokes the object URL 2 s later", async () => {
    vi.useFakeTimers();
    const fetch_spy = vi.fn();
    vi.stubGlobal("fetch", fetch_spy);
    const seen = capture();
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    const url = "data:image/png;base64," + btoa(String.fromCharCode(...png));

    await download_data_url(url, "zuv-score.png");

    expect(fetch_spy).not.toHaveBeenCalled();
    expect(seen.clicks).toEqual([{ href: "blob:zuv/1", download: "zuv-score.png", attached: true }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
    vi.advanceTimersByTime(1999);
    expect(seen.revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen.revoked).toEqual(["blob:zuv/1"]);

    vi.useRealTimers(); // FileReader runs on timers
    expect(await blob_bytes(seen.created[0]!)).toEqual(png);
    expect(seen.created[0]!.type).toBe("image/png");
  });

  test("other URLs are fetched", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("hola", { headers: { "Content-Type": "text/plain" } })));
    const seen = capture();
    await download_data_url("/report.txt", "report.txt");
    expect(await seen.created[0]!.text()).toBe("hola");
    expect(seen.clicks[0]!.download).toBe("report.txt");
  });

  test("a failed fetch is silent: no file and no error", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("network"))));
    const seen = capture();
    await expect(download_data_url("/missing.png", "x.png")).resolves.toBeUndefined();
    expect(seen.clicks).toEqual([]);
  });
});
