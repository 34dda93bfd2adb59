// The page's one way to the native side. The same page runs in the GTK
// window, the browser window and the loopback shell; invoke() hides which
// transport is in use. The wire
// formats are written down in docs/bridge.md.

export const UPDATER_CHECK = "plugin:updater|check";
export const UPDATER_DOWNLOAD_AND_INSTALL = "plugin:updater|download_and_install";
export const PROCESS_RESTART = "plugin:process|restart";

import type { CommandAnswer, CommandArgsParameter, CommandName } from "./commands";

export const NO_BRIDGE_ERROR = "Puente de comandos no disponible";

/** The parts of `window` the bridge touches, so tests can hand in fakes. */
export interface BridgeWindow {
  location: { hash: string; pathname: string; search: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
  webkit?: { messageHandlers?: { zuv?: { postMessage(message: unknown): void } } };
  /** The tab's own storage: it keeps the loopback token across a reload. */
  sessionStorage?: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  __zuvResolve?: (id: number, ok: boolean, payload: unknown) => void;
  __zuvEvent?: (channel: number, message: unknown) => void;
}

export type TransportKind = "webkit" | "loopback" | "none";

export interface Channel {
  id: number;
  close(): void;
}

export type UpdateEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength?: number | null } }
  | { event: "Finished" };

export interface Update {
  version: string;
  body: string | null;
  date: string | null;
  download_and_install(on_event?: (event: UpdateEvent) => void): Promise<void>;
}

/**
 * Calls a command or a granted shell operation by its name in commands.ts,
 * with the arguments it declares, and answers its declared answer.
 */
export type Invoke = <N extends CommandName>(name: N, ...args: CommandArgsParameter<N>) => Promise<CommandAnswer<N>>;

export interface Bridge {
  transport: TransportKind;
  invoke: Invoke;
  /** Opens an event channel; the shell delivers the events of one long operation to it. */
  open_channel(on_message: (message: unknown) => void): Promise<Channel>;
  /** The updater's check: the update on offer, or null when there is none. */
  check(): Promise<Update | null>;
  restart(): Promise<void>;
  /**
   * Loopback only: keeps an event stream open for as long as the page lives,
   * opening a new one a second after the shell ends it. The open stream is how
   * the shell knows the page is still there.
   */
  hold_events(wait?: (ms: number) => Promise<void>): Promise<void>;
}

const error_text = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? e.message : JSON.stringify(e) ?? String(e);

/** Where the tab keeps the loopback token once it has left the address. */
export const TOKEN_KEY = "zuv_token";

/**
 * Takes the loopback token out of the fragment, so it is not left in the
 * address or history, and keeps it in the tab's session storage, so a reload
 * (or a tab duplicated from this one) still reaches the shell. Session storage
 * dies with the tab; local storage would outlive it and hand the token to
 * every later page of the origin. A token in the address wins over a kept one:
 * it is the address of the program's current start.
 */
function take_token(win: BridgeWindow): string | null {
  const params = new URLSearchParams(win.location.hash.replace(/^#/, ""));
  const token = params.get("token");
  if (token === null) {
    try {
      return win.sessionStorage?.getItem(TOKEN_KEY) ?? null;
    } catch {
      return null; // a refused storage keeps nothing
    }
  }
  params.delete("token");
  const rest = params.toString();
  win.history.replaceState(null, "", win.location.pathname + win.location.search + (rest ? `#${rest}` : ""));
  try {
    win.sessionStorage?.setItem(TOKEN_KEY, token);
  } catch {
    // Without storage this load still works; a reload then has no token.
  }
  return token;
}

export function create_bridge(win: BridgeWindow, fetch_fn: typeof fetch = (...a) => fetch(...a)): Bridge {
  const token = take_token(win);
  const webkit = win.webkit?.messageHandlers?.zuv;
  const transport: TransportKind = webkit ? "webkit" : token !== null ? "loopback" : "none";

  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: string) => void }>();
  const channels = new Map<number, (message: unknown) => void>();
  // Loopback only: closed channels whose late events are still delivered.
  const late = new Map<number, (message: unknown) => void>();
  let next_id = 1;
  let next_channel = 1;

  const settle = (id: number, ok: boolean, payload: unknown) => {
    const p = pending.get(id);
    if (p === undefined) return;
    pending.delete(id);
    if (ok) p.resolve(payload);
    else p.reject(error_text(payload));
  };
  const deliver = (channel: number, message: unknown) => channels.get(channel)?.(message);

  if (transport === "webkit") {
    win.__zuvResolve = settle;
    win.__zuvEvent = deliver;
  }

  const auth = { Authorization: `Bearer ${token}` };

  async function loopback_invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    let res: Response;
    try {
      res = await fetch_fn(`/invoke/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw `Error del puente: ${error_text(e)}`;
    }
    if (res.status !== 200) throw `Error del puente: HTTP ${res.status}`;
    let reply: { ok?: unknown; value?: unknown; error?: unknown };
    try {
      reply = (await res.json()) as typeof reply;
    } catch {
      throw "Error del puente: respuesta ilegible";
    }
    if (reply.ok === true) return reply.value ?? null;
    throw error_text(reply.error);
  }

  // Loopback events arrive on one long-lived response of JSON lines. The shell
  // writes a call's events before its answer, but on another connection, so
  // they may reach the page after the answer: the stream therefore stays open
  // once opened, and a closed channel still takes the events that come late
  // (channel ids are never reused, so nothing else can be meant). When the
  // shell ends the stream, the next channel opens a new one.
  let stream: Promise<void> | null = null;
  // Settles when the stream that is open now has ended.
  let stream_ended: Promise<void> = Promise.resolve();

  function open_event_stream(): Promise<void> {
    if (stream !== null) return stream;
    const opened: Promise<void> = fetch_fn("/events", { headers: auth }).then((res) => {
      if (res.status !== 200 || res.body === null) throw `Error del puente: HTTP ${res.status}`;
      stream_ended = read_event_lines(res.body).finally(() => {
        if (stream === opened) stream = null;
      });
    });
    stream = opened;
    opened.catch(() => {
      if (stream === opened) stream = null;
    });
    return opened;
  }

  async function read_event_lines(body: ReadableStream<Uint8Array>) {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let nl: number;
        while ((nl = buffer.indexOf("\n")) >= 0) {
          const line = buffer.slice(0, nl).trim();
          buffer = buffer.slice(nl + 1);
          if (line === "") continue;
          try {
            const m = JSON.parse(line) as { channel?: unknown; message?: unknown };
            if (typeof m.channel === "number") (channels.get(m.channel) ?? late.get(m.channel))?.(m.message);
          } catch {
            // One garbled line must not stop the events after it.
          }
        }
      }
    } catch {
      // The shell went away; the next channel opens a new stream.
    }
  }

  function send(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (transport === "loopback") return loopback_invoke(name, args);
    if (transport === "none") return Promise.reject(NO_BRIDGE_ERROR);
    return new Promise<unknown>((resolve, reject) => {
      const id = next_id++;
      pending.set(id, { resolve, reject });
      try {
        webkit!.postMessage(JSON.stringify({ id, cmd: name, args }));
      } catch (e) {
        pending.delete(id);
        reject(`Error del puente: ${error_text(e)}`);
      }
    });
  }

  const invoke: Invoke = (name, ...args) => send(name, args[0] ?? {}) as Promise<CommandAnswer<typeof name>>;

  async function open_channel(on_message: (message: unknown) => void): Promise<Channel> {
    const id = next_channel++;
    channels.set(id, on_message);
    const close = () => {
      if (transport === "loopback" && channels.has(id)) late.set(id, on_message);
      channels.delete(id);
    };
    if (transport === "loopback") {
      try {
        await open_event_stream();
      } catch (e) {
        channels.delete(id);
        throw e;
      }
    }
    return { id, close };
  }

  async function check(): Promise<Update | null> {
    const found = await invoke(UPDATER_CHECK);
    if (found === null || found === undefined) return null;
    return {
      version: found.version,
      body: found.body ?? null,
      date: found.date ?? null,
      async download_and_install(on_event) {
        const channel = await open_channel((m) => on_event?.(m as UpdateEvent));
        try {
          await invoke(UPDATER_DOWNLOAD_AND_INSTALL, { channel: channel.id });
        } finally {
          channel.close();
        }
      },
    };
  }

  async function restart(): Promise<void> {
    await invoke(PROCESS_RESTART);
  }

  async function hold_events(wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))): Promise<void> {
    if (transport !== "loopback") return;
    for (;;) {
      try {
        await open_event_stream();
        await stream_ended;
      } catch {
        // Refused or unreachable: try again below.
      }
      await wait(1000);
    }
  }

  return { transport, invoke, open_channel, check, restart, hold_events };
}

let page_bridge: Bridge | null = null;

/** The page's bridge, created on first use; main calls it at start so the token leaves the address at once. */
export function start_bridge(): Bridge {
  if (page_bridge === null) {
    page_bridge = create_bridge(window as unknown as BridgeWindow);
    void page_bridge.hold_events();
  }
  return page_bridge;
}

export const invoke: Invoke = (name, ...args) => start_bridge().invoke(name, ...args);
export const check = (): Promise<Update | null> => start_bridge().check();
export const restart = (): Promise<void> => start_bridge().restart();
