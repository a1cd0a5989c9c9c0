import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/index.css";
import { App } from "./App";

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element to mount Norvo Suite into.");

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
