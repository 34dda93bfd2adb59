// Hands the card functions, and the whole page over a canned native side, to
// the browser test, which drives them from outside.
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { App } from "../../../src/App";
import type { Invoke, UpdateEvent } from "../../../src/bridge";
import { LangProvider } from "../../../src/lang";
import { download_data_url, draw_score_card } from "../../../src/score_card";

/** Mounts the page; each command answers its canned value, the updater offers 1.0.9 and then reports progress. */
function mount_app(answers: Record<string, unknown>) {
  const bridge = {
    invoke: (async (name: string) => {
      if (name in answers) return answers[name];
      throw `Command ${name} not found`;
    }) as Invoke,
    async check() {
      return {
        version: "1.0.9",
        body: "Arreglos del escaneo y del informe.",
        date: null,
        async download_and_install(on?: (e: UpdateEvent) => void) {
          on?.({ event: "Started", data: { contentLength: 5_242_880 } });
          on?.({ event: "Progress", data: { chunkLength: 2_202_009 } });
          await new Promise(() => {});
        },
      };
    },
    async restart() {},
  };
  const root = document.createElement("div");
  document.body.appendChild(root);
  createRoot(root).render(createElement(LangProvider, null, createElement(App, { bridge })));
}

Object.assign(window, { draw_score_card, download_data_url, mount_app });
