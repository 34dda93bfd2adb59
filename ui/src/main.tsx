import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { start_bridge } from "./bridge";
import { LangProvider } from "./lang";
import "./index.css";

// Before anything renders: the loopback token must leave the address at once.
start_bridge();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LangProvider>
      <App />
    </LangProvider>
  </StrictMode>,
);
