import { describe, expect, test, vi } from "vitest";
import { create_bridge, NO_BRIDGE_ERROR, type BridgeWindow, type UpdateEvent } from "./bridge";

function fake_window(hash = "", extra: Partial<BridgeWindow> = {}) {
  const replaced: string[] = [];
  const win: BridgeWindow = {
    location: { hash, pathname: "/index.html", search: "" },
    history: { replaceState: (_d, _u, url) => void replaced.push(url ?? "") },
    ...extra,
  };
  return { win, replaced };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

// ------------------------------------------------------------ loopback shell

interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

/** A fake loopback server: `reply` answers POST /invoke/<name>; GET /events streams pushed events. */
function loopback_shell(reply: (name: string, args: unknown, shell: { push: (line: object) => void }) => Response | Promise<Response>) {
  const calls: Call[] = [];
  let events: ReadableStreamDefaultController<Uint8Array> | null = null;
  const state = { stream_aborted: false, streams_opened: 0 };
  const enc = new TextEncoder();
  const shell = { push: (line: object) => events?.enqueue(enc.encode(JSON.stringify(line) + "\n")) };
  const end_stream = () => events?.close();
  const fetch_fn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    calls.push({ url, method: init.method ?? "GET", headers, body: init.body as string | undefined });
    if (url === "/events") {
      state.streams_opened++;
      init.signal?.addEventListener("abort", () => {
        state.stream_aborted = true;
        events?.error(new DOMException("aborted", "AbortError"));
      });
      return new Response(new ReadableStream<Uint8Array>({ start: (c) => void (events = c) }), { status: 200 });
    }
    const name = decodeURIComponent(url.replace(/^\/invoke\//, ""));
    return reply(name, JSON.parse(init.body as string), shell);
  }) as unknown as typeof fetch;
  return { fetch_fn, calls, state, shell, end_stream };
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

describe("start-up", () => {
  test("the token leaves the address at once and the loopback transport is chosen", () => {
    const { win, replaced } = fake_window("#token=s3cr3t");
    expect(create_bridge(win, vi.fn()).transport).toBe("loopback");
    expect(replaced).toEqual(["/index.html"]);
  });

  test("other fragment parameters stay", () => {
    const { win, replaced } = fake_window("#token=s3cr3t&view=debug");
    create_bridge(win, vi.fn());
    expect(replaced).toEqual(["/index.html#view=debug"]);
  });

  test("without a token the address is left alone", () => {
    const { win, replaced } = fake_window("#view=debug");
    expect(create_bridge(win, vi.fn()).transport).toBe("none");
    expect(replaced).toEqual([]);
  });

  test("the WebKit handler wins over a token, which is still removed", () => {
    const { win, replaced } = fake_window("#token=s3cr3t", {
      webkit: { messageHandlers: { zuv: { postMessage: vi.fn() } } },
    });
    expect(create_bridge(win, vi.fn()).transport).toBe("webkit");
    expect(replaced).toEqual(["/index.html"]);
  });

  test("with no transport every call fails with a text", async () => {
    const { win } = fake_window();
    await expect(create_bridge(win, vi.fn()).invoke("get_sessions")).rejects.toBe(NO_BRIDGE_ERROR);
  });
});

/** A tab's session storage; `refused` makes every use throw, as a browser that denies storage does. */
function tab_storage(refused = false) {
  const data = new Map<string, string>();
  const no = () => {
    throw new DOMException("denied", "SecurityError");
  };
  return {
    data,
    getItem: (k: string) => (refused ? no() : data.get(k) ?? null),
    setItem: (k: string, v: string) => void (refused ? no() : data.set(k, v)),
  };
}

describe("the token kept for the tab", () => {
  const sent_token = async (win: BridgeWindow) => {
    const { fetch_fn, calls } = loopback_shell(() => json({ ok: true, value: null }));
    const bridge = create_bridge(win, fetch_fn);
    await bridge.invoke("get_sessions");
    return { transport: bridge.transport, auth: calls[0]!.headers.authorization };
  };

  test("a reload, whose address has no token any more, still calls with the token of the first load", async () => {
    const sessionStorage = tab_storage();
    const first = fake_window("#token=s3cr3t", { sessionStorage });
    await sent_token(first.win);
    expect(first.replaced).toEqual(["/index.html"]);
    expect([...sessionStorage.data.values()]).toEqual(["s3cr3t"]);
    const reload = fake_window("", { sessionStorage });
    expect(await sent_token(reload.win)).toEqual({ transport: "loopback", auth: "Bearer s3cr3t" });
    expect(reload.replaced).toEqual([]);
  });

  test("a token in the address wins over the kept one and replaces it", async () => {
    const sessionStorage = tab_storage();
    await sent_token(fake_window("#token=old", { sessionStorage }).win);
    expect((await sent_token(fake_window("#token=new", { sessionStorage }).win)).auth).toBe("Bearer new");
    expect((await sent_token(fake_window("", { sessionStorage }).win)).auth).toBe("Bearer new");
  });

  test("a refused storage: this load works, a reload has no token", async () => {
    const sessionStorage = tab_storage(true);
    expect((await sent_token(fake_window("#token=s3cr3t", { sessionStorage }).win)).auth).toBe("Bearer s3cr3t");
    expect(create_bridge(fake_window("", { sessionStorage }).win, vi.fn()).transport).toBe("none");
  });
});

describe("loopback transport", () => {
  test("posts the arguments as a JSON object with the bearer token and answers the value", async () => {
    const shell = loopback_shell(() => json({ ok: true, value: { cpu_model: "Ryzen" } }));
    const bridge = create_bridge(fake_window("#token=s3cr3t").win, shell.fetch_fn);
    await expect(bridge.invoke("run_benchmarks", { scanJson: "{}" })).resolves.toEqual({ cpu_model: "Ryzen" });
    expect(shell.calls).toEqual([
      {
        url: "/invoke/run_benchmarks",
        method: "POST",
        headers: { authorization: "Bearer s3cr3t", "content-type": "application/json" },
        body: '{"scanJson":"{}"}',
      },
    ]);
  });

  test("no arguments travel as an empty object; a null answer stays null", async () => {
    const shell = loopback_shell(() => json({ ok: true, value: null }));
    const bridge = create_bridge(fake_window("#token=t").win, shell.fetch_fn);
    await expect(bridge.invoke("get_corvel_opt_in")).resolves.toBeNull();
    expect(shell.calls[0]!.body).toBe("{}");
  });

  test("a command's error text is the rejection, unchanged", async () => {
    const shell = loopback_shell(() => json({ ok: false, error: "SERVICE_UNAVAILABLE" }));
    const bridge = create_bridge(fake_window("#token=t").win, shell.fetch_fn);
    await expect(bridge.invoke("analyze_system", { scanJson: "{}" })).rejects.toBe("SERVICE_UNAVAILABLE");
  });

  test("shell names are escaped into one path segment", async () => {
    const shell = loopback_shell(() => json({ ok: true, value: null }));
    await create_bridge(fake_window("#token=t").win, shell.fetch_fn).invoke("plugin:updater|check");
    expect(shell.calls[0]!.url).toBe("/invoke/plugin%3Aupdater%7Ccheck");
  });

  test.each([401, 403, 413, 400, 500])("HTTP %i is reported as a bridge error", async (status) => {
    const shell = loopback_shell(() => new Response("refused", { status }));
    const bridge = create_bridge(fake_window("#token=t").win, shell.fetch_fn);
    await expect(bridge.invoke("scan_system")).rejects.toBe(`Error del puente: HTTP ${status}`);
  });

  test("an unreadable body and a lost connection are bridge errors", async () => {
    const garbled = loopback_shell(() => new Response("<html>", { status: 200 }));
    await expect(create_bridge(fake_window("#token=t").win, garbled.fetch_fn).invoke("scan_system")).rejects.toBe(
      "Error del puente: respuesta ilegible",
    );
    const gone = vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))) as unknown as typeof fetch;
    await expect(create_bridge(fake_window("#token=t").win, gone).invoke("scan_system")).rejects.toBe("Error del puente: Failed to fetch");
  });
});

function webkit_window(hash = "") {
  const posted: { id: number; cmd: string; args: unknown }[] = [];
  const { win } = fake_window(hash, {
    webkit: { messageHandlers: { zuv: { postMessage: (m: unknown) => void posted.push(JSON.parse(m as string)) } } },
  });
  return { win, posted };
}

describe("WebKit transport", () => {
  test("posts JSON text and settles each call by its id, in any order", async () => {
    const { win, posted } = webkit_window();
    const bridge = create_bridge(win, vi.fn());
    const a = bridge.invoke("scan_system");
    const b = bridge.invoke("set_corvel_opt_in", { value: true });
    expect(posted).toEqual([
      { id: 1, cmd: "scan_system", args: {} },
      { id: 2, cmd: "set_corvel_opt_in", args: { value: true } },
    ]);
    win.__zuvResolve!(2, false, "No se pudo guardar la preferencia");
    win.__zuvResolve!(1, true, { cpu_cores: 8 });
    win.__zuvResolve!(1, true, "late duplicate"); // ignored
    win.__zuvResolve!(99, true, null); // unknown id, ignored
    await expect(a).resolves.toEqual({ cpu_cores: 8 });
    await expect(b).rejects.toBe("No se pudo guardar la preferencia");
  });

  test("a refused post fails the call", async () => {
    const { win } = fake_window("", {
      webkit: { messageHandlers: { zuv: { postMessage: () => { throw new Error("handler gone"); } } } },
    });
    await expect(create_bridge(win, vi.fn()).invoke("scan_system")).rejects.toBe("Error del puente: handler gone");
  });
});

describe("updater and restart", () => {
  const EVENTS: UpdateEvent[] = [
    { event: "Started", data: { contentLength: 3000 } },
    { event: "Progress", data: { chunkLength: 1000 } },
    { event: "Progress", data: { chunkLength: 2000 } },
    { event: "Finished" },
  ];

  test("no update: check answers null", async () => {
    const { win, posted } = webkit_window();
    const found = create_bridge(win, vi.fn()).check();
    win.__zuvResolve!(1, true, null);
    await expect(found).resolves.toBeNull();
    expect(posted[0]!.cmd).toBe("plugin:updater|check");
  });

  test("over WebKit the progress events of download_and_install arrive in order", async () => {
    const { win, posted } = webkit_window();
    const bridge = create_bridge(win, vi.fn());
    const checking = bridge.check();
    win.__zuvResolve!(1, true, { version: "1.0.9", body: "Arreglos", date: null });
    const update = (await checking)!;
    expect([update.version, update.body]).toEqual(["1.0.9", "Arreglos"]);

    const got: UpdateEvent[] = [];
    const installing = update.download_and_install((e) => got.push(e));
    await flush();
    const call = posted[1]!;
    expect(call.cmd).toBe("plugin:updater|download_and_install");
    const { channel } = call.args as { channel: number };
    for (const e of EVENTS) win.__zuvEvent!(channel, e);
    win.__zuvResolve!(call.id, true, null);
    await installing;
    win.__zuvEvent!(channel, { event: "Progress", data: { chunkLength: 1 } }); // channel closed
    expect(got).toEqual(EVENTS);
  });

  test("a failed installation rejects with its text", async () => {
    const { win, posted } = webkit_window();
    const bridge = create_bridge(win, vi.fn());
    const checking = bridge.check();
    win.__zuvResolve!(1, true, { version: "1.0.9" });
    const installing = (await checking)!.download_and_install();
    await flush();
    win.__zuvResolve!(posted[1]!.id, false, "signature mismatch");
    await expect(installing).rejects.toBe("signature mismatch");
  });

  test("over loopback the events come on the event stream, opened before the call and kept open after", async () => {
    let stream_open_at_call = 0;
    const shell = loopback_shell(async (name, args, s) => {
      if (name === "plugin:updater|check") return json({ ok: true, value: { version: "1.0.9", body: null } });
      stream_open_at_call = shell.state.streams_opened;
      const { channel } = args as { channel: number };
      for (const e of EVENTS) s.push({ channel, message: e });
      s.push({ channel: channel + 7, message: "not ours" });
      await flush();
      return json({ ok: true, value: null });
    });
    const bridge = create_bridge(fake_window("#token=s3cr3t").win, shell.fetch_fn);
    const got: UpdateEvent[] = [];
    await (await bridge.check())!.download_and_install((e) => got.push(e));

    expect(got).toEqual(EVENTS);
    expect(stream_open_at_call).toBe(1);
    // Late events of a finished call may still be on their way: the stream stays.
    expect(shell.state.stream_aborted).toBe(false);
    const stream_call = shell.calls.find((c) => c.url === "/events")!;
    expect(stream_call.headers.authorization).toBe("Bearer s3cr3t");
  });

  // The answer travels on its own connection and can overtake the events.
  test("over loopback events that arrive after the answer still reach the handler", async () => {
    let channel = 0;
    const shell = loopback_shell(async (name, args) => {
      if (name === "plugin:updater|check") return json({ ok: true, value: { version: "1.0.9" } });
      channel = (args as { channel: number }).channel;
      return json({ ok: true, value: null });
    });
    const bridge = create_bridge(fake_window("#token=t").win, shell.fetch_fn);
    const got: UpdateEvent[] = [];
    await (await bridge.check())!.download_and_install((e) => got.push(e));
    for (const e of EVENTS) shell.shell.push({ channel, message: e });
    shell.shell.push({ channel: channel + 1, message: { event: "Finished" } }); // no such channel
    await flush();
    expect(got).toEqual(EVENTS);
  });

  test("over loopback a stream the shell ended is opened afresh for the next call", async () => {
    const shell = loopback_shell(async (name, args, s) => {
      if (name === "plugin:updater|check") return json({ ok: true, value: { version: "1.0.9" } });
      s.push({ channel: (args as { channel: number }).channel, message: { event: "Finished" } });
      await flush();
      return json({ ok: true, value: null });
    });
    const bridge = create_bridge(fake_window("#token=t").win, shell.fetch_fn);
    const update = (await bridge.check())!;
    const first: UpdateEvent[] = [];
    await update.download_and_install((e) => first.push(e));
    shell.end_stream();
    await flush();
    const second: UpdateEvent[] = [];
    await update.download_and_install((e) => second.push(e));
    expect([first, second]).toEqual([[{ event: "Finished" }], [{ event: "Finished" }]]);
    expect(shell.state.streams_opened).toBe(2);
  });

  test("hold_events keeps a stream open from the start and opens a new one after the shell ends it", async () => {
    const shell = loopback_shell(() => json({ ok: true, value: null }));
    const waits: number[] = [];
    let resume: () => void = () => {};
    const wait = (ms: number) => {
      waits.push(ms);
      return new Promise<void>((r) => (resume = r));
    };
    void create_bridge(fake_window("#token=t").win, shell.fetch_fn).hold_events(wait);
    await flush();
    expect([shell.state.streams_opened, waits]).toEqual([1, []]);
    shell.end_stream();
    await flush();
    expect([shell.state.streams_opened, waits]).toEqual([1, [1000]]);
    resume();
    await flush();
    expect(shell.state.streams_opened).toBe(2);
    expect(shell.calls.every((c) => c.url === "/events" && c.headers.authorization === "Bearer t")).toBe(true);
  });

  test("hold_events does nothing without the loopback transport", async () => {
    const fetch_fn = vi.fn();
    await create_bridge(fake_window("").win, fetch_fn as unknown as typeof fetch).hold_events();
    expect(fetch_fn).not.toHaveBeenCalled();
  });

  test("restart is one call of the process facility", async () => {
    const shell = loopback_shell(() => json({ ok: true, value: null }));
    await create_bridge(fake_window("#token=t").win, shell.fetch_fn).restart();
    expect(shell.calls.map((c) => c.url)).toEqual(["/invoke/plugin%3Aprocess%7Crestart"]);
  });
});
