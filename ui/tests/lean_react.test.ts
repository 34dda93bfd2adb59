// The production build's pruning of React's unused CommonJS exports: what counts
// as used, and what is left alone. (The browser tests run the pruned page.)
import { describe, expect, test } from "vitest";
import { strip_exports, used_exports } from "../scripts/lean_react";

const names = (u: Set<string> | "all" | undefined) => (u === "all" || u === undefined ? u : [...u].sort());

describe("used_exports", () => {
  test("named imports of the page and members other packages read; type imports do not count", () => {
    const page = [
      'import { useState, useRef as ref, type ReactNode } from "react";\nimport { createRoot } from "react-dom/client";',
      'import type { CSSProperties } from "react";\nimport { act } from "react"; // tests only read it through here',
    ];
    const pkg = ['"use strict";\nvar React = require("react"),\n  Scheduler = require("scheduler");\nReact.version; Scheduler.unstable_now(); "Minified React error";'];
    const used = used_exports(page, pkg);
    expect(names(used.get("react"))).toEqual(["act", "useRef", "useState", "version"]);
    expect(names(used.get("react-dom/client"))).toEqual(["createRoot"]);
    expect(names(used.get("scheduler"))).toEqual(["unstable_now"]);
    expect(names(used.get("react-dom"))).toEqual([]);
  });

  test.each([
    ["a namespace import", ['import * as R from "react";'], []],
    ["a default import", ['import React from "react";'], []],
    ["the module passed on", [], ['var React = require("react");\nuse(React);']],
    ["a computed member", [], ['var React = require("react");\nReact[key];']],
  ])("%s keeps every export", (_what, page: string[], pkg: string[]) => {
    expect(used_exports(page, pkg).get("react")).toBe("all");
  });
});

describe("strip_exports", () => {
  test("unused exports become locals; kept ones, and ones the file reads itself, stay", () => {
    const code = [
      "exports.useState = function () {};",
      "exports.preload = function (href) {};",
      "exports.Children = Children;",
      "exports.act = function () { return exports.act; };",
      "if (exports.version === 1) {}",
    ].join("\n");
    expect(strip_exports(code, new Set(["useState"])).split("\n")).toEqual([
      "exports.useState = function () {};",
      "var __unused_preload = function (href) {};",
      "var __unused_Children = Children;",
      "exports.act = function () { return exports.act; };",
      "if (exports.version === 1) {}",
    ]);
  });
});
