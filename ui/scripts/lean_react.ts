// React, ReactDOM and the scheduler are CommonJS packages, so the bundler keeps
// every one of their exports whether the page reads it or not: ReactDOM's
// resource hints and form helpers, the hooks the page never calls, the
// scheduler's unused entry points. In a production build this plugin turns each
// export that neither the page's sources nor another of these packages read into
// a plain local variable, which the minifier then drops together with its body.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

/** The production files of the packages, by the name they are imported under. */
export const REACT_FILES: Record<string, string> = {
  react: "react/cjs/react.production.js",
  "react-dom": "react-dom/cjs/react-dom.production.js",
  "react-dom/client": "react-dom/cjs/react-dom-client.production.js",
  scheduler: "scheduler/cjs/scheduler.production.js",
};

const IMPORT = /import\s+(type\s+)?([^;]*?)\s+from\s+"([^"]+)"/g;
const REQUIRE = /\b([A-Za-z_$][\w$]*)\s*=\s*require\("([^"]+)"\)/g;

/** Names each package must keep; a package read as a whole (namespace, default, or passed around) keeps everything. */
export function used_exports(page_sources: string[], package_sources: string[]): Map<string, Set<string> | "all"> {
  const used = new Map<string, Set<string> | "all">(Object.keys(REACT_FILES).map((p) => [p, new Set<string>()]));
  const add = (pkg: string, name: string | "all") => {
    const names = used.get(pkg);
    if (names === undefined || names === "all") return;
    if (name === "all") used.set(pkg, "all");
    else names.add(name);
  };
  for (const text of page_sources) {
    for (const [, type_only, clause, pkg] of text.matchAll(IMPORT)) {
      if (type_only || !used.has(pkg!)) continue;
      const braces = /^\{([^}]*)\}$/.exec(clause!.trim());
      if (braces === null) {
        add(pkg!, "all");
        continue;
      }
      for (const part of braces[1]!.split(",")) {
        const name = part.trim();
        if (name !== "" && !name.startsWith("type ")) add(pkg!, name.split(/\s+as\s+/)[0]!);
      }
    }
  }
  for (const text of package_sources) {
    for (const [, binding, pkg] of text.matchAll(REQUIRE)) {
      if (!used.has(pkg!)) continue;
      const name = binding!.replace("$", "\\$");
      // The module handed on whole (an argument, an element, a computed member) may have any export read.
      if (new RegExp(`(?<![\\w$.])${name}\\s*[),;\\]}[]`).test(text)) add(pkg!, "all");
      for (const m of text.matchAll(new RegExp(`(?<![\\w$.])${name}\\.([A-Za-z_$][\\w$]*)`, "g"))) add(pkg!, m[1]!);
    }
  }
  return used;
}

/** The package file with every export outside `keep` made a local; exports the file reads itself stay. */
export function strip_exports(code: string, keep: Set<string>): string {
  return code.replace(/^exports\.([A-Za-z_$][\w$]*)(\s*=(?!=))/gm, (whole, name: string, rest: string) => {
    if (keep.has(name)) return whole;
    const read_inside = new RegExp(`exports\\.${name.replace("$", "\\$")}\\b(?!\\s*=(?!=))`).test(code);
    return read_inside ? whole : `var __unused_${name}${rest}`;
  });
}

function sources_under(dir: string): string[] {
  return readdirSync(dir, { recursive: true, encoding: "utf8" })
    .filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && !f.endsWith("testing.tsx"))
    .map((f) => readFileSync(join(dir, f), "utf8"));
}

export function lean_react(ui_root: string): Plugin {
  const modules = join(ui_root, "node_modules");
  let used: Map<string, Set<string> | "all"> | null = null;
  return {
    name: "zuv-lean-react",
    apply: "build",
    buildStart() {
      const packages = [...Object.values(REACT_FILES), "react/cjs/react-jsx-runtime.production.js"].map((f) => readFileSync(join(modules, f), "utf8"));
      used = used_exports(sources_under(join(ui_root, "src")), packages);
    },
    transform(code, id) {
      if (used === null || process.env.NODE_ENV !== "production") return null;
      const path = id.replaceAll("\\", "/");
      const pkg = Object.keys(REACT_FILES).find((p) => path.endsWith(`/node_modules/${REACT_FILES[p]}`));
      const keep = pkg === undefined ? undefined : used.get(pkg);
      if (keep === undefined || keep === "all") return null;
      return { code: strip_exports(code, keep), map: null };
    },
  };
}
