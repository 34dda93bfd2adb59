// A static file server on 127.0.0.1 that serves a folder under the page's
// content-security policy, as the desktop shell does.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

export const PAGE_POLICY =
  "default-src 'self'; connect-src 'self' https://relay.zuv.invalid https://api.zuv.invalid; style-src 'self' 'unsafe-inline'";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

export interface StaticServer {
  origin: string;
  requests: string[];
  close(): Promise<void>;
}

export async function serve(root: string): Promise<StaticServer> {
  const requests: string[] = [];
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    requests.push(path);
    // No native side behind this server: every command fails, as with a shell that lacks it.
    if (req.method === "POST" && path.startsWith("/invoke/")) {
      res.writeHead(200, { "Content-Type": "application/json" });
      return void res.end(JSON.stringify({ ok: false, error: `Command ${path.slice(8)} not found` }));
    }
    // The page holds its event stream open for as long as it lives; nothing is ever sent on it.
    if (req.method === "GET" && path === "/events") {
      return void res.writeHead(200, { "Content-Type": "application/x-ndjson" }).flushHeaders();
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root)) return void res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": PAGE_POLICY,
      });
      res.end(body);
    } catch {
      res.writeHead(404, { "Content-Security-Policy": PAGE_POLICY }).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("no port");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections(); // the held event streams
      }),
  };
}
