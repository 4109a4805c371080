import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { App } from "./app/App";
import { loadScreens } from "./screens";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
// The other screens' code is loaded once the first screen has had its time, so moving to one
// rarely waits for it.
setTimeout(() => void loadScreens().catch(() => undefined), 1000);
